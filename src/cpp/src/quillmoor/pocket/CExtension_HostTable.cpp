// The host tables: the allocators and free entries the extension uses for what it hands back,
// and the callbacks it makes into the pocket.
#include "quillmoor/pocket/CExtension.h"

#include "quillmoor/QuillmoorLog.h"

#include <cstdlib>
#include <new>

namespace {

// Frees the strings of one record.
template <class TChar>
void FreeStrings(std::initializer_list<TChar*> listStrings)
{
    // Each pointer goes to std::free, so every string must come from malloc or calloc, as the
    // host's AllocString entries give. A null entry is allowed because std::free ignores null, and
    // that covers fields that calloc left zeroed.
    for (TChar* sz : listStrings)
        std::free(sz);
}

// Frees the first nCount strings and then the array block, and reports success for a null array
// too. nCount must not exceed the slots the array was allocated with, since each of those slots is
// read. Slots the extension never filled are null when the array came from QM_AllocStringArray or
// QM2_AllocStringArray, and std::free passes over them.
template <class TChar>
bool FreeStringArray(std::uint32_t nCount, TChar** a)
{
    if (!a)
        return true;
    for (std::uint32_t i = 0; i < nCount; ++i)
        std::free(a[i]);
    std::free(a);
    return true;
}

// Frees the value and display strings of each of the first nCount records, then the block. One
// template serves both generations because it relies only on the fields m_szValue and m_szDisplay.
template <class TValue>
bool FreeValueArray(std::uint32_t nCount, TValue* a)
{
    if (!a)
        return true;
    for (std::uint32_t i = 0; i < nCount; ++i)
        FreeStrings({a[i].m_szValue, a[i].m_szDisplay});
    std::free(a);
    return true;
}

// Definitions whose valid values are value records (generation 1 from version 4, generation 2).
template <class TDef>
bool FreeDefArray(std::uint32_t nCount, TDef* a)
{
    if (!a)
        return true;
    for (std::uint32_t i = 0; i < nCount; ++i)
    {
        // Five strings per definition, display name included. QM_FreeAttrDefArray frees only four
        // and keeps its valid values as plain strings, so it does not use this helper.
        FreeStrings({a[i].m_szType, a[i].m_szName, a[i].m_szDisplayName, a[i].m_szMinValue, a[i].m_szMaxValue});
        // The nested array is freed with that definition's own m_nValidValues, so that count must
        // match what the extension allocated for it.
        FreeValueArray(a[i].m_nValidValues, a[i].m_pValidValues);
    }
    std::free(a);
    return true;
}

// Users whose values are value records.
template <class TUser>
bool FreeUserArray(std::uint32_t nCount, TUser* a)
{
    if (!a)
        return true;
    for (std::uint32_t i = 0; i < nCount; ++i)
    {
        FreeStrings({a[i].m_szName, a[i].m_szID});
        // Each user's values are freed with its own m_nValues. A user whose m_pValues is still
        // null from calloc passes through FreeValueArray's null check.
        FreeValueArray(a[i].m_nValues, a[i].m_pValues);
    }
    std::free(a);
    return true;
}

} // namespace

// The shared allocator for the struct arrays of both generations. A count of 0 still allocates one
// element, so an empty result gets a block rather than null. Because calloc zeroes the block,
// every pointer field starts null and a partly filled array can still go to the matching Free
// entry. For example, nCount 3 with a 40-byte element gives 120 zeroed bytes, and nCount -1 gives
// null.
void* CExtension::Helper_AllocStructArray(std::int32_t nCount, std::size_t nElementSize)
{
    // A negative count from the extension is refused rather than turned into a huge block.
    if (KR_IS_FALSE(nCount >= 0))
        return nullptr;
    void* pvBlock = std::calloc(nCount > 0 ? static_cast<std::size_t>(nCount) : 1, nElementSize);
    if (KR_CREATION_FAILED(pvBlock))
        return nullptr;
    return pvBlock;
}

// ---- Generation 1 ----

QMChar* CExtension::QM_AllocString(void*, std::int32_t nChars)
{
    // Room for nChars characters plus a terminator, counted in QMChar units: nChars 5 gives 6 *
    // sizeof(QMChar) bytes. The block is not zeroed, so the caller fills it, terminator included.
    // A negative count gives null.
    if (KR_IS_FALSE(nChars >= 0))
        return nullptr;
    return static_cast<QMChar*>(std::malloc((static_cast<std::size_t>(nChars) + 1) * sizeof(QMChar)));
}

// Releases any single block the host handed out, whether string or array, with std::free. It
// always reports success and accepts null.
bool CExtension::QM_Free(void*, void* p)
{
    std::free(p);
    return true;
}

// Follows the rules of Helper_AllocStructArray, sized in string pointers: the block is zeroed, has
// at least one slot, and a negative count gives null. The zeroed slots let QM_FreeStringArray run
// over a partly filled array.
QMChar** CExtension::QM_AllocStringArray(void*, std::int32_t nCount)
{
    if (KR_IS_FALSE(nCount >= 0))
        return nullptr;
    void* pvBlock = std::calloc(nCount > 0 ? static_cast<std::size_t>(nCount) : 1, sizeof(QMChar*));
    if (KR_CREATION_FAILED(pvBlock))
        return nullptr;
    return static_cast<QMChar**>(pvBlock);
}

bool CExtension::QM_FreeStringArray(void*, std::uint32_t nCount, QMChar** a)
{
    return FreeStringArray(nCount, a);
}

QXAttrDef* CExtension::QM_AllocAttrDefArray(void*, std::int32_t nCount)
{
    return static_cast<QXAttrDef*>(Helper_AllocStructArray(nCount, sizeof(QXAttrDef)));
}

// Generation 1 definitions hold their valid values as a string array freed by FreeStringArray, not
// as value records, so FreeDefArray is not used here.
bool CExtension::QM_FreeAttrDefArray(void*, std::uint32_t nCount, QXAttrDef* a)
{
    if (!a)
        return true;
    for (std::uint32_t i = 0; i < nCount; ++i)
    {
        FreeStrings({a[i].m_szType, a[i].m_szName, a[i].m_szMinValue, a[i].m_szMaxValue});
        FreeStringArray(a[i].m_nValidValues, a[i].m_aszValidValues);
    }
    std::free(a);
    return true;
}

QXUser* CExtension::QM_AllocUserArray(void*, std::int32_t nCount)
{
    return static_cast<QXUser*>(Helper_AllocStructArray(nCount, sizeof(QXUser)));
}

// Generation 1 users likewise hold their values as strings, so FreeUserArray, which expects value
// records, is not used.
bool CExtension::QM_FreeUserArray(void*, std::uint32_t nCount, QXUser* a)
{
    if (!a)
        return true;
    for (std::uint32_t i = 0; i < nCount; ++i)
    {
        FreeStrings({a[i].m_szName, a[i].m_szID});
        FreeStringArray(a[i].m_nValues, a[i].m_aszValues);
    }
    std::free(a);
    return true;
}

QXAttrValue* CExtension::QM_AllocAttrValueArray(void*, std::int32_t nCount)
{
    return static_cast<QXAttrValue*>(Helper_AllocStructArray(nCount, sizeof(QXAttrValue)));
}

bool CExtension::QM_FreeAttrValueArray(void*, std::uint32_t nCount, QXAttrValue* a)
{
    return FreeValueArray(nCount, a);
}

QXAttrDefV4* CExtension::QM_AllocAttrDefArrayV4(void*, std::int32_t nCount)
{
    return static_cast<QXAttrDefV4*>(Helper_AllocStructArray(nCount, sizeof(QXAttrDefV4)));
}

// From version 4 the definitions carry value records, so the same FreeDefArray serves this entry
// and QM2_FreeAttrDefArray.
bool CExtension::QM_FreeAttrDefArrayV4(void*, std::uint32_t nCount, QXAttrDefV4* a)
{
    return FreeDefArray(nCount, a);
}

QXUserV4* CExtension::QM_AllocUserArrayV4(void*, std::int32_t nCount)
{
    return static_cast<QXUserV4*>(Helper_AllocStructArray(nCount, sizeof(QXUserV4)));
}

bool CExtension::QM_FreeUserArrayV4(void*, std::uint32_t nCount, QXUserV4* a)
{
    return FreeUserArray(nCount, a);
}

QXUserV7* CExtension::QM_AllocUserArrayV7(void*, std::int32_t nCount)
{
    return static_cast<QXUserV7*>(Helper_AllocStructArray(nCount, sizeof(QXUserV7)));
}

// Version 7 users go through the same FreeUserArray as version 4, so both records must keep
// m_szName, m_szID, m_nValues and m_pValues.
bool CExtension::QM_FreeUserArrayV7(void*, std::uint32_t nCount, QXUserV7* a)
{
    return FreeUserArray(nCount, a);
}

// The extension gets no lookup result: null whatever server it names.
void* CExtension::QM_LookupSaveNames(void*, QXServer)
{
    return nullptr;
}

bool CExtension::QM_Reserved()
{
    return false;
}

// ---- Generation 2 ----

QM2Char* CExtension::QM2_AllocString(void*, std::int32_t nChars)
{
    // Generation 2 strings are sized as nChars + 1 bytes, with no multiplication by the character
    // size: nChars 5 gives 6 bytes. The block is not zeroed, and a negative count gives null.
    if (KR_IS_FALSE(nChars >= 0))
        return nullptr;
    return static_cast<QM2Char*>(std::malloc(static_cast<std::size_t>(nChars) + 1));
}

bool CExtension::QM2_Free(void*, void* p)
{
    std::free(p);
    return true;
}

// Mirrors QM_AllocStringArray for QM2Char pointers: the block is zeroed, has at least one slot,
// and a negative count gives null.
QM2Char** CExtension::QM2_AllocStringArray(void*, std::int32_t nCount)
{
    if (KR_IS_FALSE(nCount >= 0))
        return nullptr;
    void* pvBlock = std::calloc(nCount > 0 ? static_cast<std::size_t>(nCount) : 1, sizeof(QM2Char*));
    if (KR_CREATION_FAILED(pvBlock))
        return nullptr;
    return static_cast<QM2Char**>(pvBlock);
}

bool CExtension::QM2_FreeStringArray(void*, std::uint32_t nCount, QM2Char** a)
{
    return FreeStringArray(nCount, a);
}

QX2AttrDef* CExtension::QM2_AllocAttrDefArray(void*, std::int32_t nCount)
{
    return static_cast<QX2AttrDef*>(Helper_AllocStructArray(nCount, sizeof(QX2AttrDef)));
}

bool CExtension::QM2_FreeAttrDefArray(void*, std::uint32_t nCount, QX2AttrDef* a)
{
    return FreeDefArray(nCount, a);
}

QX2User* CExtension::QM2_AllocUserArray(void*, std::int32_t nCount)
{
    return static_cast<QX2User*>(Helper_AllocStructArray(nCount, sizeof(QX2User)));
}

bool CExtension::QM2_FreeUserArray(void*, std::uint32_t nCount, QX2User* a)
{
    return FreeUserArray(nCount, a);
}

QX2AttrValue* CExtension::QM2_AllocAttrValueArray(void*, std::int32_t nCount)
{
    return static_cast<QX2AttrValue*>(Helper_AllocStructArray(nCount, sizeof(QX2AttrValue)));
}

bool CExtension::QM2_FreeAttrValueArray(void*, std::uint32_t nCount, QX2AttrValue* a)
{
    return FreeValueArray(nCount, a);
}

void* CExtension::QM2_LookupSaveNames(void*, QX2Server)
{
    return nullptr;
}

bool CExtension::QM2_Reserved()
{
    return false;
}

// Passes one log line from the extension to the host's logger. With no logger instance the line is
// dropped and false is returned. Null texts become empty strings rather than being passed on.
bool CExtension::QM2_LogMessage(void*, std::int32_t nLevel, const QM2Char* szFunction, const QM2Char* szFile,
                                std::int32_t nLine, const QM2Char* szText)
{
    if (!CLogger::HasInstance())
        return false;
    LogExtensionMessage(nLevel, szFunction ? szFunction : "", szFile ? szFile : "", nLine, szText ? szText : "");
    return true;
}

// ---- The tables ----

std::unique_ptr<QMFuncs> CExtension::NewHostTable1()
{
    // Nothrow new turns an out-of-memory failure into an empty pointer instead of an exception.
    // The empty braces value-initialise the table, so any entry not assigned below stays null.
    std::unique_ptr<QMFuncs> p(new (std::nothrow) QMFuncs{});
    if (!p)
        return p;
    // The size and version describe the table as built here. m_pvContext stays null, and the
    // allocators and free entries in this file ignore their first parameter.
    p->m_size = sizeof(QMFuncs);
    p->m_version = QX_HOST_TABLE_VERSION;
    p->m_pvContext = nullptr;
    p->QM_AllocString = QM_AllocString;
    p->QM_Free = QM_Free;
    p->QM_AllocStringArray = QM_AllocStringArray;
    p->QM_FreeStringArray = QM_FreeStringArray;
    p->QM_AllocAttrDefArray = QM_AllocAttrDefArray;
    p->QM_FreeAttrDefArray = QM_FreeAttrDefArray;
    p->QM_AllocUserArray = QM_AllocUserArray;
    p->QM_FreeUserArray = QM_FreeUserArray;
    p->QM_GetOperationStatus = QM_GetOperationStatus;
    p->QM_FinishOperation = QM_FinishOperation;
    p->QM_NotifyClientWantsToStop = QM_NotifyClientWantsToStop;
    p->QM_NotifyServerWantsToStop = QM_NotifyServerWantsToStop;
    p->QM_LookupSaveNames = QM_LookupSaveNames;
    p->QM_Reserved = QM_Reserved;
    p->QM_RequestSave = QM_RequestSave;
    p->QM_RequestSaveWithID = QM_RequestSaveWithID;
    p->QM_RequestAutoSaveWithID = QM_RequestAutoSaveWithID;
    p->QM_AllocAttrValueArray = QM_AllocAttrValueArray;
    p->QM_FreeAttrValueArray = QM_FreeAttrValueArray;
    p->QM_AllocAttrDefArrayV4 = QM_AllocAttrDefArrayV4;
    p->QM_FreeAttrDefArrayV4 = QM_FreeAttrDefArrayV4;
    p->QM_AllocUserArrayV4 = QM_AllocUserArrayV4;
    p->QM_FreeUserArrayV4 = QM_FreeUserArrayV4;
    p->QM_RequestSaveV4 = QM_RequestSaveV4;
    p->QM_RequestAutoSaveV4 = QM_RequestAutoSaveV4;
    p->QM_SuspendPocketV5 = QM_SuspendPocketV5;
    p->QM_AllocUserArrayV7 = QM_AllocUserArrayV7;
    p->QM_FreeUserArrayV7 = QM_FreeUserArrayV7;
    return p;
}

std::unique_ptr<QM2Funcs> CExtension::NewHostTable2()
{
    // Built like NewHostTable1: nothrow, value-initialised, and empty on failure.
    std::unique_ptr<QM2Funcs> p(new (std::nothrow) QM2Funcs{});
    if (!p)
        return p;
    // Besides the entries it shares with generation 1, this table adds logging, proxy lookups and
    // exit or fail code setters.
    p->m_size = sizeof(QM2Funcs);
    p->m_version = QX2_HOST_TABLE_VERSION;
    p->m_pvContext = nullptr;
    p->QM2_AllocString = QM2_AllocString;
    p->QM2_Free = QM2_Free;
    p->QM2_AllocStringArray = QM2_AllocStringArray;
    p->QM2_FreeStringArray = QM2_FreeStringArray;
    p->QM2_AllocAttrDefArray = QM2_AllocAttrDefArray;
    p->QM2_FreeAttrDefArray = QM2_FreeAttrDefArray;
    p->QM2_AllocUserArray = QM2_AllocUserArray;
    p->QM2_FreeUserArray = QM2_FreeUserArray;
    p->QM2_GetOperationStatus = QM2_GetOperationStatus;
    p->QM2_FinishOperation = QM2_FinishOperation;
    p->QM2_NotifyClientWantsToStop = QM2_NotifyClientWantsToStop;
    p->QM2_NotifyServerWantsToStop = QM2_NotifyServerWantsToStop;
    p->QM2_LookupSaveNames = QM2_LookupSaveNames;
    p->QM2_Reserved = QM2_Reserved;
    p->QM2_RequestSave = QM2_RequestSave;
    p->QM2_RequestSaveWithID = QM2_RequestSaveWithID;
    p->QM2_RequestAutoSaveWithID = QM2_RequestAutoSaveWithID;
    p->QM2_AllocAttrValueArray = QM2_AllocAttrValueArray;
    p->QM2_FreeAttrValueArray = QM2_FreeAttrValueArray;
    p->QM2_RequestAutoSave = QM2_RequestAutoSave;
    p->QM2_SuspendPocket = QM2_SuspendPocket;
    p->QM2_LogMessage = QM2_LogMessage;
    p->QM2_GetProxyCredentials = QM2_GetProxyCredentials;
    p->QM2_GetProxyServerForURL = QM2_GetProxyServerForURL;
    p->QM2_SetClientExitCode = QM2_SetClientExitCode;
    p->QM2_SetServerExitCode = QM2_SetServerExitCode;
    p->QM2_SetClientFailErrorCode = QM2_SetClientFailErrorCode;
    p->QM2_SetServerFailErrorCode = QM2_SetServerFailErrorCode;
    return p;
}
