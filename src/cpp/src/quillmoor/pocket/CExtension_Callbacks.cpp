// The callbacks an extension makes into its pocket: operation status, stop notifications, save
// and suspend requests, proxies and exit codes. They run on the extension's threads and touch
// only the pocket's thread-safe state. The save and suspend requests need the pocket's save
// road, which is not in this build yet: each of them logs and fails.
#include "quillmoor/pocket/CExtension.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketOperQuit.h"
#include "quillmoor/services/CQuillmoorOperation.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"

#include <memory>

#define QM_CALLBACK_NOT_AVAILABLE() KR_LOG(QUILLMOOR, LVL_ERROR, "Host callback not available in this build.")

namespace {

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
    bool bQueued = !KR_HANDED_IN_NULL(spQueue) && !KR_HANDED_IN_NULL(pOperation) &&
                   !KR_CALL_FAILED(spQueue->QueueOperation(pOperation));
    if (pOperation)
        pOperation->Release();
    return bQueued;
}

bool QueueQuit(CPocket* pPocket)
{
    if (KR_IS_NULL(pPocket))
        return false;
    return !KR_CALL_FAILED_NAMED(
        Helper_QueueAndForgetOperation(pPocket->GetOperationQueue(), new CPocketOperQuit(pPocket)),
        "Helper_QueueAndForgetOperation(pPocket->GetOperationQueue(), new CPocketOperQuit(pPocket))");
}

} // namespace

std::int32_t CExtension::QM_GetOperationStatus(void*, void* pvOperation)
{
    if (KR_HANDED_IN_NULL(pvOperation))
        return QX_OPER_STATUS_FAILED;
    return static_cast<CQuillmoorOperation*>(pvOperation)->GetStatus();
}

bool CExtension::QM_FinishOperation(void*, void* pvOperation)
{
    if (KR_HANDED_IN_NULL(pvOperation))
        return false;
    static_cast<CQuillmoorOperation*>(pvOperation)->Release();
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

void* CExtension::QM_RequestSave(void*, QXServer, const QMChar*)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return nullptr;
}

void* CExtension::QM_RequestSaveWithID(void*, QXServer, const QMChar*, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return nullptr;
}

void* CExtension::QM_RequestAutoSaveWithID(void*, QXServer, const QMChar*, std::int32_t, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return nullptr;
}

void* CExtension::QM_RequestSaveV4(void*, QXServer, const QMChar*, const QMChar*, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return nullptr;
}

void* CExtension::QM_RequestAutoSaveV4(void*, QXServer, const QMChar*, const QMChar*, std::int32_t, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return nullptr;
}

bool CExtension::QM_SuspendPocketV5(void*, QXServer, const QMDateTime*)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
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

void* CExtension::QM2_RequestSave(void*, QX2Server, const QM2Char*, const QM2Char*, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return nullptr;
}

void* CExtension::QM2_RequestSaveWithID(void*, QX2Server, const QM2Char*, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return nullptr;
}

void* CExtension::QM2_RequestAutoSaveWithID(void*, QX2Server, const QM2Char*, std::int32_t, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return nullptr;
}

void* CExtension::QM2_RequestAutoSave(void*, QX2Server, const QM2Char*, const QM2Char*, std::int32_t, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return nullptr;
}

bool CExtension::QM2_SuspendPocket(void*, QX2Server, const QMDateTime*)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
}

bool CExtension::QM2_GetProxyCredentials(void*, const QM2Char*, const QM2Char*, QM2ProxyCredentials*)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
}

QM2Char* CExtension::QM2_GetProxyServerForURL(void*, const QM2Char*)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return nullptr;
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
