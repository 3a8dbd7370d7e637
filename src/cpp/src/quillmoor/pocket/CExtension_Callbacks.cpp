// The callbacks an extension makes into its pocket: operation status, stop notifications, save
// and suspend requests, proxies and exit codes. They need the pocket's operations, which are
// not in this build yet: each logs and fails.
#include "quillmoor/pocket/CExtension.h"

#include "quillmoor/QuillmoorLog.h"

#define QM_CALLBACK_NOT_AVAILABLE() KR_LOG(QUILLMOOR, LVL_ERROR, "Host callback not available in this build.")

std::int32_t CExtension::QM_GetOperationStatus(void*, void* pvOperation)
{
    if (!pvOperation)
        return QX_OPER_STATUS_FAILED;
    QM_CALLBACK_NOT_AVAILABLE();
    return QX_OPER_STATUS_FAILED;
}

bool CExtension::QM_FinishOperation(void*, void* pvOperation)
{
    if (KR_HANDED_IN_NULL(pvOperation))
        return false;
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
}

bool CExtension::QM_NotifyClientWantsToStop(void*, QXClient)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
}

bool CExtension::QM_NotifyServerWantsToStop(void*, QXServer)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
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

bool CExtension::QM2_NotifyClientWantsToStop(void*, QX2Client)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
}

bool CExtension::QM2_NotifyServerWantsToStop(void*, QX2Server)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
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

bool CExtension::QM2_SetClientExitCode(void*, QX2Client, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
}

bool CExtension::QM2_SetServerExitCode(void*, QX2Server, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
}

bool CExtension::QM2_SetClientFailErrorCode(void*, QX2Client, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
}

bool CExtension::QM2_SetServerFailErrorCode(void*, QX2Server, std::int32_t)
{
    QM_CALLBACK_NOT_AVAILABLE();
    return false;
}
