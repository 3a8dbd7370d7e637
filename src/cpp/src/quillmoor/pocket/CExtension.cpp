/*
 * Builds extension objects from a library's init and cleanup entries and keeps a process-wide
 * registry from name to live object. LoadExtension serves a listed name from the registry or asks
 * the lazily created Posix loader. The loader calls Create, whose CreateGeneration fills the
 * tables, runs init and records the cleanup entry. The destructor runs that cleanup, then
 * UnloadExtension drops the registry and loader entries, all while Release holds
 * ms_mutexExtensions.
 */
#include "quillmoor/pocket/CExtension.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CExtLdr_Posix.h"

#include <new>
#include <type_traits>
#include <utility>

std::unordered_map<CKRString, CExtension*> CExtension::ms_mapExtensions;
CExtensionLoader* CExtension::ms_pExtensionLoader = nullptr;
std::recursive_mutex CExtension::ms_mutexExtensions;

namespace {

constexpr int GENERATION_1 = 1;
constexpr int GENERATION_2 = 2;

// Only the generation 2 extension table selects generation 2; for example GenerationOf<QXFuncs>()
// is 1.
template <class TExt>
constexpr int GenerationOf()
{
    return std::is_same_v<TExt, QX2Funcs> ? GENERATION_2 : GENERATION_1;
}

} // namespace

CExtension::CExtension(const CKRString& strName, std::unique_ptr<QMFuncs> pQMFuncs, std::unique_ptr<QXFuncs> pQXFuncs,
                       std::unique_ptr<QM2Funcs> pQM2Funcs, std::unique_ptr<QX2Funcs> pQX2Funcs)
    : m_strName(strName), m_pQMFuncs(std::move(pQMFuncs)), m_pQXFuncs(std::move(pQXFuncs)),
      m_pQM2Funcs(std::move(pQM2Funcs)), m_pQX2Funcs(std::move(pQX2Funcs))
{
}

template <class TInit, class TCleanup, class THost, class TExt>
CRefPtr<CExtension> CExtension::CreateGeneration(const CKRString& strName, TInit pfInit, TCleanup pfCleanup)
{
    if (KR_HANDED_IN_NULL(pfInit) || KR_HANDED_IN_NULL(pfCleanup))
        return {};
    std::unique_ptr<THost> upHostTable;
    if constexpr (GenerationOf<TExt>() == GENERATION_2)
        upHostTable = NewHostTable2();
    else
        upHostTable = NewHostTable1();
    std::unique_ptr<TExt> upExtTable(new (std::nothrow) TExt{});
    if (KR_CREATION_FAILED(upHostTable) || KR_CREATION_FAILED(upExtTable))
        return {};
    // Written before init so the extension can see the size of the table the host built.
    upExtTable->m_size = sizeof(TExt);
    // Raw pointers are taken now because both tables are moved into the object below.
    THost* pQMFuncs = upHostTable.get();
    TExt* pQXFuncs = upExtTable.get();

    CExtension* pNew = nullptr;
    if constexpr (GenerationOf<TExt>() == GENERATION_2)
        pNew = new (std::nothrow) CExtension(strName, nullptr, nullptr, std::move(upHostTable), std::move(upExtTable));
    else
        pNew = new (std::nothrow) CExtension(strName, std::move(upHostTable), std::move(upExtTable), nullptr, nullptr);
    if (KR_CREATION_FAILED(pNew))
        return {};
    CRefPtr<CExtension> spExtension(pNew);
    // Set before init, so any host call the extension makes during init already carries this
    // object as context.
    pQMFuncs->m_pvContext = pNew;

    // A refused object has no cleanup entry yet, so its destruction calls none.
    if (KR_CALL_FAILED(pfInit(pQMFuncs, pQXFuncs)))
        return {};
    if constexpr (GenerationOf<TExt>() == GENERATION_1)
        KR_LOG(QUILLMOOR, LVL_INFO, "Extension implements version 1.%d", static_cast<int>(pQXFuncs->m_version));
    else
        KR_LOG(QUILLMOOR, LVL_INFO, "Extension implements version 2.%d", static_cast<int>(pQXFuncs->m_version));
    if constexpr (GenerationOf<TExt>() == GENERATION_1)
    {
        // Generation 1 accepts minor versions up to 8. An extension reporting 1.9 is refused even
        // though its init already ran.
        if (KR_IS_FALSE(pQXFuncs->m_version <= 8))
            return {};
        spExtension->m_pfCleanup = pfCleanup;
    }
    else
        spExtension->m_pfCleanup2 = pfCleanup;
    return spExtension;
}

CRefPtr<CExtension> CExtension::Create(const CKRString& strName, PFN_QX_Init pfInit, PFN_QX_Cleanup pfCleanup)
{
    return CreateGeneration<PFN_QX_Init, PFN_QX_Cleanup, QMFuncs, QXFuncs>(strName, pfInit, pfCleanup);
}

CRefPtr<CExtension> CExtension::Create(const CKRString& strName, PFN_QX2_Init pfInit, PFN_QX2_Cleanup pfCleanup)
{
    return CreateGeneration<PFN_QX2_Init, PFN_QX2_Cleanup, QM2Funcs, QX2Funcs>(strName, pfInit, pfCleanup);
}

CRefPtr<CExtension> CExtension::LoadExtension(const CKRString& strName)
{
    std::lock_guard<std::recursive_mutex> lock(ms_mutexExtensions);
    // The loader is created on the first load and reused for every later one.
    if (!ms_pExtensionLoader)
    {
        ms_pExtensionLoader = new (std::nothrow) CExtLdr_Posix();
        if (KR_CREATION_FAILED(ms_pExtensionLoader))
            return {};
    }
    auto itExtension = ms_mapExtensions.find(strName);
    if (itExtension != ms_mapExtensions.end())
    {
        CExtension* spExtension = itExtension->second;
        // A listed name hands out a new reference to the same object, so two pockets loading one
        // path share it.
        if (KR_IS_NULL(spExtension))
            return {};
        return CRefPtr<CExtension>(spExtension);
    }
    CRefPtr<CExtension> spExtension = ms_pExtensionLoader->LoadExtension(strName);
    if (KR_IS_NULL(spExtension))
        return {};
    // The registry keeps a plain pointer and no reference. The entry is removed when the object is
    // destroyed.
    ms_mapExtensions[strName] = spExtension.Get();
    return spExtension;
}

int CExtension::Release()
{
    // Holding the registry lock across the decrement means the destructor, and its registry erase,
    // finish before any other thread can look the name up.
    std::lock_guard<std::recursive_mutex> lock(ms_mutexExtensions);
    return CRefObject::Release();
}

CExtension::~CExtension()
{
    KR_LOG(QUILLMOOR, LVL_INFO, "Destroying extension.");
    // std::exchange clears each entry before calling it, so a cleanup runs at most once. At most
    // one of the two is set.
    if (PFN_QX_Cleanup pfCleanup = std::exchange(m_pfCleanup, nullptr))
        pfCleanup();
    if (PFN_QX2_Cleanup pfCleanup2 = std::exchange(m_pfCleanup2, nullptr))
        pfCleanup2();
    // Runs after cleanup, so the registry and loader entries disappear only once the extension has
    // been shut down.
    UnloadExtension();
}

// Runs inside the last release, which holds ms_mutexExtensions.
void CExtension::UnloadExtension()
{
    if (KR_IS_NULL(ms_pExtensionLoader))
        return;
    auto itExtension = ms_mapExtensions.find(m_strName);
    // Only this object's own entry: the name may already belong to an extension loaded anew.
    if (itExtension != ms_mapExtensions.end() && itExtension->second != this)
        itExtension = ms_mapExtensions.end();
    if (KR_IS_FALSE(itExtension != ms_mapExtensions.end()))
        return;
    CExtension* pExtension = this;
    // The loader's answer is not acted on; the registry entry is erased either way.
    KR_CALL_FAILED(ms_pExtensionLoader->UnloadExtension(pExtension));
    ms_mapExtensions.erase(itExtension);
}
