/*
 * Opens an extension library by absolute path, picks the newest generation of entry points it
 * exports and hands them to CExtension::Create, then records which library handle each created
 * extension came from. LoadExtension and UnloadExtension share the extension-to-handle map under
 * m_mutexMap. UnloadExtension only forgets that pairing.
 */
#include "quillmoor/pocket/CExtLdr_Posix.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CExtension.h"

#include <dlfcn.h>

namespace {

// Looks up an entry point; null when the library does not export it.
template <class TEntry>
TEntry FindEntry(void* pvLibrary, const char* szName)
{
    return reinterpret_cast<TEntry>(dlsym(pvLibrary, szName));
}

// Generation 2 wins whenever QX2_Init is exported. If QX2_Init is there but QX2_Cleanup is not,
// the library is refused rather than retried as generation 1, so both entries of the chosen
// generation must exist.
CRefPtr<CExtension> CreateFromLibrary(void* pvLibrary, const CKRString& strName)
{
    auto pfInit2 = FindEntry<PFN_QX2_Init>(pvLibrary, "QX2_Init");
    if (pfInit2)
    {
        auto pfCleanup2 = FindEntry<PFN_QX2_Cleanup>(pvLibrary, "QX2_Cleanup");
        if (KR_IS_NULL(pfCleanup2))
            return {};
        CRefPtr<CExtension> spExtension = CExtension::Create(strName, pfInit2, pfCleanup2);
        if (KR_CREATION_FAILED(spExtension))
            return {};
        return spExtension;
    }
    auto pfInit = FindEntry<PFN_QX_Init>(pvLibrary, "QX_Init");
    if (KR_IS_NULL(pfInit))
        return {};
    auto pfCleanup = FindEntry<PFN_QX_Cleanup>(pvLibrary, "QX_Cleanup");
    if (KR_IS_NULL(pfCleanup))
        return {};
    CRefPtr<CExtension> spExtension = CExtension::Create(strName, pfInit, pfCleanup);
    if (KR_CREATION_FAILED(spExtension))
        return {};
    return spExtension;
}

} // namespace

CRefPtr<CExtension> CExtLdr_Posix::LoadExtension(const CKRString& strName)
{
    const krpath pathLibrary(strName.View());
    // For "/e/libgame.so" the log shows file "libgame.so" and dir "/e".
    const CKRString strDLLDir = fs_path_text(pathLibrary.parent_path());
    const CKRString strFileName = fs_path_text(pathLibrary.filename());
    KR_LOG(QUILLMOOR, LVL_INFO, "Loading extension DLL '%s' from dir '%s'", strFileName.c_str(), strDLLDir.c_str());
    // A bare name would be looked up along the library search path; only the file the pocket
    // found inside its layers may be loaded.
    if (KR_IS_FALSE(pathLibrary.is_absolute()))
        return {};

    // RTLD_NOW resolves every symbol at open, so a library with unresolved references fails here
    // rather than at its first call. RTLD_LOCAL keeps its symbols out of libraries loaded later.
    void* pvLibrary = dlopen(strName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pvLibrary)
    {
        const char* szError = dlerror();
        KR_LOG(QUILLMOOR, LVL_FAIL, "Error loading extension DLL %s with DLL directory %s", strFileName.c_str(),
               strDLLDir.c_str());
        KR_LOG(QUILLMOOR, LVL_ERROR, "%s", szError ? szError : "");
        return {};
    }

    CRefPtr<CExtension> spExtension = CreateFromLibrary(pvLibrary, strName);
    if (!spExtension)
    {
        // No extension holds this library yet, so it can be closed at once.
        dlclose(pvLibrary);
        return {};
    }
    std::lock_guard<std::mutex> lock(m_mutexMap);
    // Keyed by the object's address. UnloadExtension is later given the same pointer.
    m_mapExtToLibHandle[spExtension.Get()] = pvLibrary;
    return spExtension;
}

bool CExtLdr_Posix::UnloadExtension(CExtension* pExtension)
{
    if (KR_HANDED_IN_NULL(pExtension))
        return false;
    std::lock_guard<std::mutex> lock(m_mutexMap);
    auto itModuleHandle = m_mapExtToLibHandle.find(pExtension);
    if (KR_IS_FALSE(itModuleHandle != m_mapExtToLibHandle.end()))
        return false;
    // The library stays loaded: code of it may still run on threads the extension started.
    m_mapExtToLibHandle.erase(itModuleHandle);
    return true;
}
