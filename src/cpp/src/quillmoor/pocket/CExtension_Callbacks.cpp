// The callbacks an extension makes into its pocket: operation status, stop notifications, save
// and suspend requests, proxies and exit codes. They run on the extension's threads and touch
// only the pocket's thread-safe state.
#include "quillmoor/pocket/CExtension.h"

#include "krcommon/AddressForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketOperQuit.h"
#include "quillmoor/pocket/CPocketSaveSuspender.h"
#include "quillmoor/services/CProxyCredentials.h"
#include "quillmoor/services/CQuillmoorOperation.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"
#include "quillmoor/services/CQuillmoorToolkit.h"

#include "krsrc/chromium/CChromiumSetup.h"
#include "krsrc/chromium/CLibChromium.h"
#include "krsrc/chromium/CProxyResolver.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace {

// Both helpers read the pocket stored in the handle record. A null record gives null, which every
// caller tests.
CPocket* Helper_GetClientPocket(QXHandleRecord* pClient)
{
    if (KR_HANDED_IN_NULL(pClient))
        return nullptr;
    return static_cast<CPocket*>(pClient->m_pvPocket);
}

CPocket* Helper_GetServerPocket(QXHandleRecord* pServer)
{
    if (KR_HANDED_IN_NULL(pServer))
        return nullptr;
    return static_cast<CPocket*>(pServer->m_pvPocket);
}

// The queue owns a queued operation; one it could not take is deleted here.
bool Helper_QueueAndForgetOperation(const std::shared_ptr<CQuillmoorOperationQueue>& spQueue,
                                    CQuillmoorOperation* pOperation)
{
    // Short-circuits, so a null queue or operation skips QueueOperation.
    bool bQueued = !KR_HANDED_IN_NULL(spQueue) && !KR_HANDED_IN_NULL(pOperation) &&
                   !KR_CALL_FAILED(spQueue->QueueOperation(pOperation));
    // Drops the reference from new in every case: a queued operation lives on in the queue, and
    // one that was not queued is deleted by this release.
    if (pOperation)
        pOperation->Release();
    return bQueued;
}

// Returns false for a missing pocket or a queue that refuses the operation.
bool QueueQuit(CPocket* pPocket)
{
    if (KR_IS_NULL(pPocket))
        return false;
    return !KR_CALL_FAILED_NAMED(
        Helper_QueueAndForgetOperation(pPocket->GetOperationQueue(), new CPocketOperQuit(pPocket)),
        "Helper_QueueAndForgetOperation(pPocket->GetOperationQueue(), new CPocketOperQuit(pPocket))");
}

// Maps a resolver type to the scheme written before the host. NONE, OTHER and unknown values all
// fall back to direct with a warning, while DIRECT is silent.
const char* ProxyScheme(std::int32_t nType)
{
    switch (nType)
    {
    case PROXY_TYPE_NONE:
        KR_LOG(QUILLMOOR, LVL_WARN, "No proxy type given, trying direct connection.");
        return "direct";
    case PROXY_TYPE_DIRECT:
        return "direct";
    case PROXY_TYPE_HTTPS:
        return "https";
    case PROXY_TYPE_HTTP:
        return "http";
    case PROXY_TYPE_SOCKS4:
        return "socks4";
    case PROXY_TYPE_SOCKS5:
        return "socks5";
    case PROXY_TYPE_OTHER:
        KR_LOG(QUILLMOOR, LVL_WARN, "Unknown proxy type given, trying direct connection.");
        return "direct";
    default:
        KR_LOG(QUILLMOOR, LVL_WARN, "Unknown proxy type %d, trying direct connection.", nType);
        return "direct";
    }
}

// Generation 1 texts are UCS-2 and generation 2 texts UTF-8. Both overloads expect a non-null
// pointer, which RequestSave checks first.
CKRString ConvertText(const QMChar* sz)
{
    return CKRString::FromUCS2(sz);
}

CKRString ConvertText(const QM2Char* sz)
{
    return CKRString::FromUTF8(sz, std::strlen(sz));
}

// The operations handed to extensions and not yet finished. An extension's handle is used only
// while it is listed here, so a handle the host never gave, or gave and was already told is
// finished, never reaches a freed operation.
class CHandedOperations
{
public:
    // Called once SaveServer has returned the operation, so its handle is listed before the
    // extension ever receives it.
    void Add(CQuillmoorOperation* pOperation)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_setOperations.insert(pOperation);
    }
    // The operation's status, or nothing when the handle is not listed.
    std::optional<std::int32_t> GetStatus(void* pvOperation)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The check and the status read share one lock, so Take cannot remove the operation in
        // between.
        if (m_setOperations.count(pvOperation) == 0)
            return std::nullopt;
        return static_cast<CQuillmoorOperation*>(pvOperation)->GetStatus();
    }
    // The operation, taken off the list; null when it is not listed.
    CQuillmoorOperation* Take(void* pvOperation)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // erase returns the count removed, so only the first Take of a handle succeeds.
        if (m_setOperations.erase(pvOperation) == 0)
            return nullptr;
        return static_cast<CQuillmoorOperation*>(pvOperation);
    }

private:
    std::mutex m_mutex;
    std::unordered_set<void*> m_setOperations;
};

// The one process-wide list, shared by both generations' status and finish entries.
CHandedOperations& HandedOperations()
{
    // Never destroyed: an extension's thread may still ask while the process ends.
    static CHandedOperations* const s_pHandedOperations = new CHandedOperations();
    return *s_pHandedOperations;
}

// The address is only formatted for the log; the pointer is never dereferenced.
void LogUnknownOperation(void* pvOperation)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Operation " KR_ADDRESS_FORMAT " was not handed out or is already finished.",
           AddressForLog(pvOperation));
}

// The entries without a description pass nullptr for it and bHasDesc false.
template <class CharT>
void* RequestSave(QXHandleRecord* pServer, PlayableType eSaveType, const CharT* szSaveName, bool bHasDesc,
                  const CharT* szSaveDesc, std::int32_t nSaveID, std::int32_t nMaxAutoSaves)
{
    // bHasDesc decides whether a null description is refused. The entries without one never pass a
    // text.
    CPocket* pPocket = Helper_GetServerPocket(pServer);
    if (KR_IS_NULL(pPocket) || KR_HANDED_IN_NULL(szSaveName) || (bHasDesc && KR_HANDED_IN_NULL(szSaveDesc)))
        return nullptr;
    // The operation returned here is listed and handed out. Its reference is dropped in
    // QM_FinishOperation.
    CQuillmoorOperation* pOperation = pPocket->SaveServer(
        eSaveType, ConvertText(szSaveName), bHasDesc ? ConvertText(szSaveDesc) : CKRString(), nSaveID, nMaxAutoSaves);
    if (pOperation)
        HandedOperations().Add(pOperation);
    return pOperation;
}

bool SuspendPocket(QXHandleRecord* pServer, const QMDateTime* pResumeTime)
{
    CPocket* pPocket = Helper_GetServerPocket(pServer);
    if (KR_IS_NULL(pPocket))
        return false;
    // A null time is passed on as null rather than treated as an error.
    if (!pResumeTime)
        return !KR_CALL_FAILED_NAMED(pPocket->SuspendServer(nullptr), "pPocket->SuspendServer(0)");
    QMDateTime objDateTime = *pResumeTime;
    return !KR_CALL_FAILED(pPocket->SuspendServer(&objDateTime));
}

// Undoes the calling thread's proxy-kit preparation on every way out.
class CThreadProxyKit
{
public:
    CThreadProxyKit() { CChromiumSetup::InitThread(); }
    ~CThreadProxyKit() { CChromiumSetup::CleanupThread(); }
    CThreadProxyKit(const CThreadProxyKit&) = delete;
    CThreadProxyKit& operator=(const CThreadProxyKit&) = delete;
};

} // namespace

// Uses a null context because it serves static helpers. It copies nChars + 1 bytes including the
// terminator, for example 6 + 1 for "direct".
QM2Char* CExtension::HelperQM2_AllocCopy(const char* szText)
{
    std::size_t nChars = std::strlen(szText);
    QM2Char* szCopy = QM2_AllocString(nullptr, static_cast<std::int32_t>(nChars));
    if (KR_CREATION_FAILED(szCopy))
        return nullptr;
    std::memcpy(szCopy, szText, nChars + 1);
    return szCopy;
}

QM2Char* CExtension::HelperQM2_ProxyTextFor(std::int32_t nType, const CKRString& strHost, std::int32_t nPort,
                                            const char* szURL)
{
    const char* szScheme = ProxyScheme(nType);
    KR_LOG(QUILLMOOR, LVL_INFO, "For URL %s found proxy with protocol '%s', host %s and port %d", szURL, szScheme,
           strHost.c_str(), nPort);
    if (std::strcmp(szScheme, "direct") == 0)
        return HelperQM2_AllocCopy("direct");
    return HelperQM2_AllocCopy((std::string(szScheme) + "://" + strHost.c_str() + ":" + std::to_string(nPort)).c_str());
}

// A null handle fails without a log line. A listed one reports the operation's own status.
std::int32_t CExtension::QM_GetOperationStatus(void*, void* pvOperation)
{
    if (KR_HANDED_IN_NULL(pvOperation))
        return QX_OPER_STATUS_FAILED;
    const std::optional<std::int32_t> optStatus = HandedOperations().GetStatus(pvOperation);
    if (!optStatus)
    {
        LogUnknownOperation(pvOperation);
        return QX_OPER_STATUS_FAILED;
    }
    return *optStatus;
}

bool CExtension::QM_FinishOperation(void*, void* pvOperation)
{
    if (KR_HANDED_IN_NULL(pvOperation))
        return false;
    // Taking the handle off the list first means a repeated finish is logged and refused instead
    // of releasing twice.
    CQuillmoorOperation* pOperation = HandedOperations().Take(pvOperation);
    if (!pOperation)
    {
        LogUnknownOperation(pvOperation);
        return false;
    }
    // Drops the reference kept since RequestSave handed the operation out.
    pOperation->Release();
    return true;
}

bool CExtension::QM_NotifyClientWantsToStop(void*, QXClient pClient)
{
    return QueueQuit(Helper_GetClientPocket(pClient));
}

bool CExtension::QM_NotifyServerWantsToStop(void*, QXServer pServer)
{
    return QueueQuit(Helper_GetServerPocket(pServer));
}

// Save id -1 and no maximum count, so this is a plain save without an id.
void* CExtension::QM_RequestSave(void*, QXServer pServer, const QMChar* szSaveName)
{
    return RequestSave<QMChar>(pServer, PLAYABLE_TYPE_SAVE, szSaveName, false, nullptr, -1, 0);
}

void* CExtension::QM_RequestSaveWithID(void*, QXServer pServer, const QMChar* szSaveName, std::int32_t nSaveID)
{
    return RequestSave<QMChar>(pServer, PLAYABLE_TYPE_SAVE, szSaveName, false, nullptr, nSaveID, 0);
}

// The auto-save entries take the maximum count before the save id, unlike the order of SaveServer.
void* CExtension::QM_RequestAutoSaveWithID(void*, QXServer pServer, const QMChar* szSaveName,
                                           std::int32_t nMaxAutoSaves, std::int32_t nSaveID)
{
    return RequestSave<QMChar>(pServer, PLAYABLE_TYPE_AUTO_SAVE, szSaveName, false, nullptr, nSaveID, nMaxAutoSaves);
}

void* CExtension::QM_RequestSaveV4(void*, QXServer pServer, const QMChar* szSaveName, const QMChar* szSaveDesc,
                                  std::int32_t nSaveID)
{
    return RequestSave<QMChar>(pServer, PLAYABLE_TYPE_SAVE, szSaveName, true, szSaveDesc, nSaveID, 0);
}

void* CExtension::QM_RequestAutoSaveV4(void*, QXServer pServer, const QMChar* szSaveName, const QMChar* szSaveDesc,
                                       std::int32_t nMaxAutoSaves, std::int32_t nSaveID)
{
    return RequestSave<QMChar>(pServer, PLAYABLE_TYPE_AUTO_SAVE, szSaveName, true, szSaveDesc, nSaveID, nMaxAutoSaves);
}

bool CExtension::QM_SuspendPocketV5(void*, QXServer pServer, const QMDateTime* pResumeTime)
{
    return SuspendPocket(pServer, pResumeTime);
}

std::int32_t CExtension::QM2_GetOperationStatus(void* pvContext, void* pvOperation)
{
    return QM_GetOperationStatus(pvContext, pvOperation);
}

bool CExtension::QM2_FinishOperation(void* pvContext, void* pvOperation)
{
    return QM_FinishOperation(pvContext, pvOperation);
}

bool CExtension::QM2_NotifyClientWantsToStop(void*, QX2Client pClient)
{
    return QueueQuit(Helper_GetClientPocket(pClient));
}

bool CExtension::QM2_NotifyServerWantsToStop(void*, QX2Server pServer)
{
    return QueueQuit(Helper_GetServerPocket(pServer));
}

void* CExtension::QM2_RequestSave(void*, QX2Server pServer, const QM2Char* szSaveName, const QM2Char* szSaveDesc,
                                 std::int32_t nSaveID)
{
    return RequestSave<QM2Char>(pServer, PLAYABLE_TYPE_SAVE, szSaveName, true, szSaveDesc, nSaveID, 0);
}

void* CExtension::QM2_RequestSaveWithID(void*, QX2Server pServer, const QM2Char* szSaveName, std::int32_t nSaveID)
{
    // The same save as QM_RequestSaveWithID, with UTF-8 text.
    return RequestSave<QM2Char>(pServer, PLAYABLE_TYPE_SAVE, szSaveName, false, nullptr, nSaveID, 0);
}

void* CExtension::QM2_RequestAutoSaveWithID(void*, QX2Server pServer, const QM2Char* szSaveName,
                                            std::int32_t nMaxAutoSaves, std::int32_t nSaveID)
{
    return RequestSave<QM2Char>(pServer, PLAYABLE_TYPE_AUTO_SAVE, szSaveName, false, nullptr, nSaveID, nMaxAutoSaves);
}

void* CExtension::QM2_RequestAutoSave(void*, QX2Server pServer, const QM2Char* szSaveName, const QM2Char* szSaveDesc,
                                      std::int32_t nMaxAutoSaves, std::int32_t nSaveID)
{
    return RequestSave<QM2Char>(pServer, PLAYABLE_TYPE_AUTO_SAVE, szSaveName, true, szSaveDesc, nSaveID, nMaxAutoSaves);
}

bool CExtension::QM2_SuspendPocket(void*, QX2Server pServer, const QMDateTime* pResumeTime)
{
    return SuspendPocket(pServer, pResumeTime);
}

// The record's old texts belong to the extension and are not freed here; the new ones are the
// host's, freed by the extension with QM2_Free. The password is never named in a line.
bool CExtension::QM2_GetProxyCredentials(void*, const QM2Char* szProxyHost, const QM2Char* szProxyRealm,
                                         QM2ProxyCredentials* pProxyCredentials)
{
    if (KR_HANDED_IN_NULL(szProxyHost) || KR_HANDED_IN_NULL(szProxyRealm) || KR_HANDED_IN_NULL(pProxyCredentials))
        return false;
    CKRString strHost(szProxyHost);
    CKRString strRealm(szProxyRealm);
    // The record's current texts seed the credentials, and a null text becomes empty.
    CProxyCredentials objCredentials(CKRString(pProxyCredentials->m_szUserName ? pProxyCredentials->m_szUserName : ""),
                                     CKRString(pProxyCredentials->m_szPassword ? pProxyCredentials->m_szPassword : ""));
    // On failure the record is left as it was.
    if (KR_CALL_FAILED(CQuillmoorToolkit::GetSystemProxyCredentials(strHost, strRealm, &objCredentials)))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Allocating QM2Char for %s", objCredentials.GetUsername().c_str());
    QM2Char* szUserName = HelperQM2_AllocCopy(objCredentials.GetUsername().c_str());
    QM2Char* szPassword = HelperQM2_AllocCopy(objCredentials.GetPassword().c_str());
    // If either copy fails, both are freed, and the password bytes are wiped first so the secret
    // is not left in released memory.
    if (!szUserName || !szPassword)
    {
        std::free(szUserName);
        if (szPassword)
            explicit_bzero(szPassword, std::strlen(szPassword));
        std::free(szPassword);
        return false;
    }
    // The record's pointers are replaced only now, so the extension never sees one new text next
    // to one old.
    pProxyCredentials->m_szUserName = szUserName;
    pProxyCredentials->m_szPassword = szPassword;
    return true;
}

QM2Char* CExtension::QM2_GetProxyServerForURL(void*, const QM2Char* szURL)
{
    // The library must be initialized before a resolver is built.
    if (KR_HANDED_IN_NULL(szURL) || KR_IS_FALSE(CLibChromium::VerifyInitialized()))
        return nullptr;
    // Declared first so it is destroyed last, after the resolver and server objects that rely on
    // this thread's preparation.
    CThreadProxyKit objThreadKit;
    CProxyResolver objProxyResolver;
    CProxyServer objProxyServer;
    if (KR_CALL_FAILED(objProxyResolver.ResolveProxy(szURL, &objProxyServer)))
        return nullptr;
    return HelperQM2_ProxyTextFor(objProxyServer.m_eType, objProxyServer.m_strHost, objProxyServer.m_nPort, szURL);
}

bool CExtension::QM2_SetClientExitCode(void*, QX2Client pClient, std::int32_t nCode)
{
    CPocket* pPocket = Helper_GetClientPocket(pClient);
    return !KR_IS_NULL(pPocket) && pPocket->SetClientExitCode(nCode);
}

bool CExtension::QM2_SetServerExitCode(void*, QX2Server pServer, std::int32_t nCode)
{
    CPocket* pPocket = Helper_GetServerPocket(pServer);
    return !KR_IS_NULL(pPocket) && pPocket->SetServerExitCode(nCode);
}

bool CExtension::QM2_SetClientFailErrorCode(void*, QX2Client pClient, std::int32_t nCode)
{
    CPocket* pPocket = Helper_GetClientPocket(pClient);
    return !KR_IS_NULL(pPocket) && pPocket->SetClientFailErrorCode(nCode);
}

bool CExtension::QM2_SetServerFailErrorCode(void*, QX2Server pServer, std::int32_t nCode)
{
    CPocket* pPocket = Helper_GetServerPocket(pServer);
    return !KR_IS_NULL(pPocket) && pPocket->SetServerFailErrorCode(nCode);
}
