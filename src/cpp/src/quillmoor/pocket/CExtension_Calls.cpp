// The calls into the extension that pass a handle through: status, operations, stop and
// destroy, the setters and the server's user and save calls.
#include "quillmoor/pocket/CExtension.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/internal/ExtensionCalls.h"

namespace {

// Used by the calls below that have no table to fall back on; it only logs, and each caller still
// returns its own failure value.
void LogNoTables()
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Couldn't find extension functions.");
}

} // namespace

// Every call in this file follows one pattern. If KR_HANDED_IN_NULL rejects the handle, the
// failure value comes back first. Then the QX2 table is used whenever it is loaded, and the QX
// table only when it is not, so a missing QX2 entry never falls back to the QX table. Here the
// failure value is QX_OPER_STATUS_FAILED, and the operation handle is passed on uncast, unlike the
// client and server handles.
int CExtension::GetOperationStatus(void* pvOperation)
{
    if (KR_HANDED_IN_NULL(pvOperation))
        return QX_OPER_STATUS_FAILED;
    if (m_pQX2Funcs)
    {
        if (QM_ENTRY_MISSING(m_pQX2Funcs, QX2_GetOperationStatus))
            return QX_OPER_STATUS_FAILED;
        // The extension's status value is returned unchanged, with no mapping.
        return m_pQX2Funcs->QX2_GetOperationStatus(pvOperation);
    }
    if (m_pQXFuncs)
    {
        if (QM_ENTRY_MISSING(m_pQXFuncs, QX_GetOperationStatus))
            return QX_OPER_STATUS_FAILED;
        return m_pQXFuncs->QX_GetOperationStatus(pvOperation);
    }
    LogNoTables();
    return QX_OPER_STATUS_FAILED;
}

// Returns true only when the chosen table has the entry and KR_CALL_FAILED does not flag its
// result; with neither table loaded it returns false without writing the log that the other calls
// write.
bool CExtension::FinishOperation(void* pvOperation)
{
    if (KR_HANDED_IN_NULL(pvOperation))
        return false;
    if (m_pQX2Funcs)
        return !QM_ENTRY_MISSING(m_pQX2Funcs, QX2_FinishOperation) &&
               !KR_CALL_FAILED(m_pQX2Funcs->QX2_FinishOperation(pvOperation));
    if (m_pQXFuncs)
        return !QM_ENTRY_MISSING(m_pQXFuncs, QX_FinishOperation) &&
               !KR_CALL_FAILED(m_pQXFuncs->QX_FinishOperation(pvOperation));
    return false;
}

// Same shape as FinishOperation, but the void* handle is cast to the table's own client type,
// QX2Client or QXClient, before the call.
bool CExtension::StopClient(void* qxClient)
{
    if (KR_HANDED_IN_NULL(qxClient))
        return false;
    if (m_pQX2Funcs)
        return !QM_ENTRY_MISSING(m_pQX2Funcs, QX2_StopClient) &&
               !KR_CALL_FAILED(m_pQX2Funcs->QX2_StopClient(static_cast<QX2Client>(qxClient)));
    if (m_pQXFuncs)
        return !QM_ENTRY_MISSING(m_pQXFuncs, QX_StopClient) &&
               !KR_CALL_FAILED(m_pQXFuncs->QX_StopClient(static_cast<QXClient>(qxClient)));
    LogNoTables();
    return false;
}

// Once the destroy entry has been called, the handle is released with std::free whether or not the
// call succeeded, so it must come from the malloc family and must not be used afterwards. On the
// early returns (rejected handle, missing entry, no table) it is not freed and stays with the
// caller.
bool CExtension::DestroyClient(void* qxClient)
{
    if (KR_HANDED_IN_NULL(qxClient))
        return false;
    bool bResult = false;
    if (m_pQX2Funcs)
    {
        if (QM_ENTRY_MISSING(m_pQX2Funcs, QX2_DestroyClient))
            return false;
        bResult = !KR_CALL_FAILED(m_pQX2Funcs->QX2_DestroyClient(static_cast<QX2Client>(qxClient)));
    }
    else if (m_pQXFuncs)
    {
        if (QM_ENTRY_MISSING(m_pQXFuncs, QX_DestroyClient))
            return false;
        bResult = !KR_CALL_FAILED(m_pQXFuncs->QX_DestroyClient(static_cast<QXClient>(qxClient)));
    }
    else
    {
        LogNoTables();
        return false;
    }
    // The extension is done with the handle whatever it answered.
    std::free(qxClient);
    return bResult;
}

// QX_STATUS_NONE answers a rejected handle, a missing entry and no tables alike, so callers cannot
// tell these cases from a client that simply has no status.
int CExtension::GetClientStatus(void* qxClient)
{
    if (KR_HANDED_IN_NULL(qxClient))
        return QX_STATUS_NONE;
    if (m_pQX2Funcs)
    {
        if (QM_ENTRY_MISSING(m_pQX2Funcs, QX2_GetClientStatus))
            return QX_STATUS_NONE;
        return m_pQX2Funcs->QX2_GetClientStatus(static_cast<QX2Client>(qxClient));
    }
    if (m_pQXFuncs)
    {
        if (QM_ENTRY_MISSING(m_pQXFuncs, QX_GetClientStatus))
            return QX_STATUS_NONE;
        return m_pQXFuncs->QX_GetClientStatus(static_cast<QXClient>(qxClient));
    }
    LogNoTables();
    return QX_STATUS_NONE;
}

// The QX2 entry gets the resolution as given. On the QX table the V3 entry is preferred and also
// gets the record unchanged; only when V3 is absent does the oldest entry get a copy with the
// refresh rate cleared. Example: 1920 by 1080 at 60 logs the warning and reaches the oldest entry
// as 1920 by 1080 at 0, while a rate of 0 logs nothing.
void* CExtension::SetClientResolution(void* qxClient, const QXClientResolution& rResolution)
{
    // The guard fails only when both tables are null, so past it at least one table is loaded.
    if (KR_HANDED_IN_NULL(qxClient) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return nullptr;
    if (m_pQX2Funcs)
        return m_pQX2Funcs->QX2_SetClientResolution
                   ? m_pQX2Funcs->QX2_SetClientResolution(static_cast<QX2Client>(qxClient), &rResolution)
                   : nullptr;
    // Reaching here means the guard saw a table and m_pQX2Funcs is null, so m_pQXFuncs is set and
    // can be used without its own check.
    if (m_pQXFuncs->QX_SetClientResolutionV3)
        return m_pQXFuncs->QX_SetClientResolutionV3(static_cast<QXClient>(qxClient), &rResolution);
    if (!m_pQXFuncs->QX_SetClientResolution)
        return nullptr;
    if (rResolution.m_nRefreshRate != 0)
        KR_LOG(QUILLMOOR, LVL_WARN, "Ignoring refresh rate of %d", rResolution.m_nRefreshRate);
    // The oldest entry reads width, height and the full-screen flag only.
    QXClientResolution objResolution = rResolution;
    // Only the local copy changes; the caller's record is left as it was.
    objResolution.m_nRefreshRate = 0;
    return m_pQXFuncs->QX_SetClientResolution(static_cast<QXClient>(qxClient), &objResolution);
}

// The two tables take text in different forms: the QX2 entry gets the strings' c_str() and the QX
// entry their GetWide() form. Either way the pointers stay valid until the full call expression
// ends. A missing entry gives nullptr.
void* CExtension::SetClientAttrValue(void* qxClient, const CKRString& rStrAttrName, const CKRString& rStrAttrValue)
{
    if (KR_HANDED_IN_NULL(qxClient) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return nullptr;
    if (m_pQX2Funcs)
        return m_pQX2Funcs->QX2_SetClientAttrValue
                   ? m_pQX2Funcs->QX2_SetClientAttrValue(static_cast<QX2Client>(qxClient), rStrAttrName.c_str(),
                                                         rStrAttrValue.c_str())
                   : nullptr;
    return m_pQXFuncs->QX_SetClientAttrValue
               ? m_pQXFuncs->QX_SetClientAttrValue(static_cast<QXClient>(qxClient), rStrAttrName.GetWide().c_str(),
                                                   rStrAttrValue.GetWide().c_str())
               : nullptr;
}

// Only the QX2 table has this entry, so with only the QX table loaded the event is dropped and
// false is returned. The two event words are passed through without being read.
bool CExtension::HandleInputEvent(void* qxClient, std::int32_t nEventWord1, std::int32_t nEventWord2)
{
    if (KR_HANDED_IN_NULL(qxClient) || KR_IS_NULL(m_pQX2Funcs))
        return false;
    if (!m_pQX2Funcs->QX2_HandleInputEvent)
        return false;
    return m_pQX2Funcs->QX2_HandleInputEvent(static_cast<QX2Client>(qxClient), nEventWord1, nEventWord2);
}

// True only with the QX2 table loaded and its V7 entry present; these are the same cases in which
// SetFrameRenderedCallback can reach the extension.
bool CExtension::DoClientsSupportOnFrameRendered() const
{
    return m_pQX2Funcs && m_pQX2Funcs->QX2_SetFrameRenderedCallbackV7;
}

// The client handle and the callback must both pass the null check, while pvUserData is passed
// through unchecked. The QX table has no such entry, so with only that table the answer is false.
bool CExtension::SetFrameRenderedCallback(void* qxClient, QXFrameRenderedCallback pfCallback, void* pvUserData)
{
    if (KR_HANDED_IN_NULL(qxClient) || KR_HANDED_IN_NULL(pfCallback) || KR_IS_NULL(m_pQX2Funcs) ||
        QM_ENTRY_MISSING(m_pQX2Funcs, QX2_SetFrameRenderedCallbackV7))
        return false;
    // The entry's result converts straight to bool, without KR_CALL_FAILED.
    return m_pQX2Funcs->QX2_SetFrameRenderedCallbackV7(static_cast<QX2Client>(qxClient), pfCallback, pvUserData);
}

// From here on the guard rejects calls when no table is loaded, so the QX fallback can use
// m_pQXFuncs directly and LogNoTables is never reached.
bool CExtension::StopServer(void* qxServer)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return false;
    if (m_pQX2Funcs)
        return !QM_ENTRY_MISSING(m_pQX2Funcs, QX2_StopServer) &&
               !KR_CALL_FAILED(m_pQX2Funcs->QX2_StopServer(static_cast<QX2Server>(qxServer)));
    return !QM_ENTRY_MISSING(m_pQXFuncs, QX_StopServer) &&
           !KR_CALL_FAILED(m_pQXFuncs->QX_StopServer(static_cast<QXServer>(qxServer)));
}

// The server handle is freed with std::free after the destroy entry runs, whatever it returned,
// under the same rule as DestroyClient: the early returns leave the handle with the caller.
bool CExtension::DestroyServer(void* qxServer)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return false;
    bool bResult = false;
    if (m_pQX2Funcs)
    {
        if (QM_ENTRY_MISSING(m_pQX2Funcs, QX2_DestroyServer))
            return false;
        bResult = !KR_CALL_FAILED(m_pQX2Funcs->QX2_DestroyServer(static_cast<QX2Server>(qxServer)));
    }
    else
    {
        if (QM_ENTRY_MISSING(m_pQXFuncs, QX_DestroyServer))
            return false;
        bResult = !KR_CALL_FAILED(m_pQXFuncs->QX_DestroyServer(static_cast<QXServer>(qxServer)));
    }
    std::free(qxServer);
    return bResult;
}

// QX_STATUS_NONE again stands for a rejected handle, no table and a missing entry alike.
int CExtension::GetServerStatus(void* qxServer)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return QX_STATUS_NONE;
    if (m_pQX2Funcs)
        return QM_ENTRY_MISSING(m_pQX2Funcs, QX2_GetServerStatus)
                   ? QX_STATUS_NONE
                   : m_pQX2Funcs->QX2_GetServerStatus(static_cast<QX2Server>(qxServer));
    return QM_ENTRY_MISSING(m_pQXFuncs, QX_GetServerStatus)
               ? QX_STATUS_NONE
               : m_pQXFuncs->QX_GetServerStatus(static_cast<QXServer>(qxServer));
}

// The user name and user ID must both be non-empty, or nullptr comes back without calling the
// extension. QX2 gets c_str() text and QX gets GetWide() text, and the entry's own answer is
// returned.
void* CExtension::Join(void* qxServer, const CKRString& rStrUserName, const CKRString& rStrUserID)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs) || KR_IS_FALSE(!rStrUserName.empty()) ||
        KR_IS_FALSE(!rStrUserID.empty()))
        return nullptr;
    if (m_pQX2Funcs)
        return QM_ENTRY_MISSING(m_pQX2Funcs, QX2_Join)
                   ? nullptr
                   : m_pQX2Funcs->QX2_Join(static_cast<QX2Server>(qxServer), rStrUserName.c_str(), rStrUserID.c_str());
    return QM_ENTRY_MISSING(m_pQXFuncs, QX_Join) ? nullptr
                                                 : m_pQXFuncs->QX_Join(static_cast<QXServer>(qxServer),
                                                                       rStrUserName.GetWide().c_str(),
                                                                       rStrUserID.GetWide().c_str());
}

// Only the user ID is required here, and it must be non-empty.
void* CExtension::Leave(void* qxServer, const CKRString& rStrUserID)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs) || KR_IS_FALSE(!rStrUserID.empty()))
        return nullptr;
    if (m_pQX2Funcs)
        return QM_ENTRY_MISSING(m_pQX2Funcs, QX2_Leave)
                   ? nullptr
                   : m_pQX2Funcs->QX2_Leave(static_cast<QX2Server>(qxServer), rStrUserID.c_str());
    return QM_ENTRY_MISSING(m_pQXFuncs, QX_Leave)
               ? nullptr
               : m_pQXFuncs->QX_Leave(static_cast<QXServer>(qxServer), rStrUserID.GetWide().c_str());
}

// The save directory is passed on even when it is empty; nothing checks it.
void* CExtension::Save(void* qxServer, const CKRString& rStrSaveLayerDir)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return nullptr;
    if (m_pQX2Funcs)
        return QM_ENTRY_MISSING(m_pQX2Funcs, QX2_Save)
                   ? nullptr
                   : m_pQX2Funcs->QX2_Save(static_cast<QX2Server>(qxServer), rStrSaveLayerDir.c_str());
    return QM_ENTRY_MISSING(m_pQXFuncs, QX_Save)
               ? nullptr
               : m_pQXFuncs->QX_Save(static_cast<QXServer>(qxServer), rStrSaveLayerDir.GetWide().c_str());
}

// Unlike the client setter, a missing entry here is detected with QM_ENTRY_MISSING rather than a
// plain null test of the entry.
void* CExtension::SetServerAttrValue(void* qxServer, const CKRString& rStrAttrName, const CKRString& rStrAttrValue)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return nullptr;
    if (m_pQX2Funcs)
        return QM_ENTRY_MISSING(m_pQX2Funcs, QX2_SetServerAttrValue)
                   ? nullptr
                   : m_pQX2Funcs->QX2_SetServerAttrValue(static_cast<QX2Server>(qxServer), rStrAttrName.c_str(),
                                                         rStrAttrValue.c_str());
    return QM_ENTRY_MISSING(m_pQXFuncs, QX_SetServerAttrValue)
               ? nullptr
               : m_pQXFuncs->QX_SetServerAttrValue(static_cast<QXServer>(qxServer), rStrAttrName.GetWide().c_str(),
                                                   rStrAttrValue.GetWide().c_str());
}

// None of the three strings is checked for emptiness before being passed on.
void* CExtension::SetUserAttrValue(void* qxServer, const CKRString& rStrUserID, const CKRString& rStrAttrName,
                                   const CKRString& rStrAttrValue)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return nullptr;
    if (m_pQX2Funcs)
        return QM_ENTRY_MISSING(m_pQX2Funcs, QX2_SetUserAttrValue)
                   ? nullptr
                   : m_pQX2Funcs->QX2_SetUserAttrValue(static_cast<QX2Server>(qxServer), rStrUserID.c_str(),
                                                       rStrAttrName.c_str(), rStrAttrValue.c_str());
    return QM_ENTRY_MISSING(m_pQXFuncs, QX_SetUserAttrValue)
               ? nullptr
               : m_pQXFuncs->QX_SetUserAttrValue(static_cast<QXServer>(qxServer), rStrUserID.GetWide().c_str(),
                                                 rStrAttrName.GetWide().c_str(), rStrAttrValue.GetWide().c_str());
}

// The save ID and result code pass through unchanged, and the entry's return value converts
// straight to bool, with no KR_CALL_FAILED check as in StopServer.
bool CExtension::NotifySaveFinished(void* qxServer, std::int32_t nSaveID, std::int32_t eResult)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return false;
    if (m_pQX2Funcs)
        return !QM_ENTRY_MISSING(m_pQX2Funcs, QX2_NotifySaveFinished) &&
               m_pQX2Funcs->QX2_NotifySaveFinished(static_cast<QX2Server>(qxServer), nSaveID, eResult);
    return !QM_ENTRY_MISSING(m_pQXFuncs, QX_NotifySaveFinished) &&
           m_pQXFuncs->QX_NotifySaveFinished(static_cast<QXServer>(qxServer), nSaveID, eResult);
}

// The QX table is asked only through its V5 entry; without that entry the call yields nullptr.
void* CExtension::SetPocketId(void* qxServer, const CKRString& rStrPocketID)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return nullptr;
    if (m_pQX2Funcs)
        return QM_ENTRY_MISSING(m_pQX2Funcs, QX2_SetPocketId)
                   ? nullptr
                   : m_pQX2Funcs->QX2_SetPocketId(static_cast<QX2Server>(qxServer), rStrPocketID.c_str());
    return QM_ENTRY_MISSING(m_pQXFuncs, QX_SetPocketIdV5)
               ? nullptr
               : m_pQXFuncs->QX_SetPocketIdV5(static_cast<QXServer>(qxServer), rStrPocketID.GetWide().c_str());
}
