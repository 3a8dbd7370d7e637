// The operations the peer's commands call: stop, suspend, save, exit, and the session and
// attribute operations, which the pocket hands on to its extension.

#include "quillmoor/pocketserver/CPocketServer.h"

#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocketserver/CPocketOperSavePocketServer.h"
#include "quillmoor/pocketserver/CPocketOperSuspend.h"
#include "quillmoor/pocketserver/IPocketServerGateway.h"

#include <chrono>
#include <new>

// Stops in a fixed order: end the listen loop after this pass, report STOPPING, end running saves,
// stop the game server within its limit, rescue saves given up on, then report STOPPED and refresh
// the pocket information. Only a missing gateway fails the call; failures in the later steps are
// ignored and true is returned.
bool CPocketServer::StopPocket()
{
    IPocketServerGateway* pGateway = m_pGateway.load();
    if (KR_IS_NULL_NAMED(pGateway, "m_pGateway"))
        return false;
    // The pass under way finishes, so the status messages below still go out.
    pGateway->StopListenLoop();
    static_cast<void>(KR_CALL_FAILED(SetPocketStatus(POCKET_SERVER_STATUS_STOPPING)));
    // No save begins on the stopping pocket; those under way end first, and are reported.
    EndSavesForStop();
    // Without a pocket, the game-server stop is skipped and the remaining steps still run.
    CRefPtr<CPocket> spPocket = GetPocket();
    if (spPocket)
    {
        static_cast<void>(KR_CALL_FAILED_NAMED(spPocket->StopServer(), "m_spPocket->StopServer()"));
        StopServerWithin(*spPocket);
    }
    // Only a stopped game (or one given up on) no longer writes into the folders of its saves.
    RescueGivenUpSaves();
    static_cast<void>(KR_CALL_FAILED(SetPocketStatus(POCKET_SERVER_STATUS_STOPPED)));
    static_cast<void>(KR_CALL_FAILED(UpdatePocketInfo()));
    return true;
}

// Statuses before READY defer the suspend by setting m_bSuspendWhenReady. From any other status
// the suspend is queued at once, which needs the operation queue.
bool CPocketServer::SuspendPocket()
{
    const POCKET_SERVER_STATUS eStatus = m_eStatus.load();
    if (eStatus == POCKET_SERVER_STATUS_DOWNLOADING || eStatus == POCKET_SERVER_STATUS_DOWNLOADED ||
        eStatus == POCKET_SERVER_STATUS_LAUNCHING)
    {
        // A pocket that is not running yet cannot be saved: the suspend waits for READY, so
        // the launch goes on and the peer sees READY, then SUSPENDING.
        KR_LOG(QUILLMOOR, LVL_INFO, "Suspending....");
        KR_LOG(QUILLMOOR, LVL_INFO, "The pocket is not ready yet: the suspend follows READY.");
        m_bSuspendWhenReady = true;
        return true;
    }
    if (KR_IS_NULL_NAMED(HasOperationQueue(), "m_spOperQueue"))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Suspending....");
    return QueueSuspend();
}

bool CPocketServer::QueueSuspend()
{
    // Passes true where SavePocket passes false, and hands no handle to the suspend operation back
    // to the caller.
    if (KR_CALL_FAILED_NAMED(QueueOperation(new CPocketOperSuspend(this), true),
                             "m_spOperQueue->QueueAndForgetOperation(new CPocketOperSuspend(this))"))
        return false;
    return true;
}

// Returns an empty handle when there is no operation queue, no pocket, the save cannot be made or
// queueing fails. Otherwise the caller shares the queued save with the queue.
COwnerHandle<CQuillmoorOperation> CPocketServer::SavePocket(std::int32_t nSaveID)
{
    if (KR_IS_NULL_NAMED(HasOperationQueue(), "m_spOperQueue"))
        return {};
    if (KR_IS_NULL_NAMED(GetPocket(), "m_spPocket"))
        return {};
    // The nothrow new makes an allocation failure show as an empty handle rather than an
    // exception.
    COwnerHandle<CQuillmoorOperation> pOperation(new (std::nothrow) CPocketOperSavePocketServer(this, nSaveID));
    if (KR_CREATION_FAILED(pOperation))
        return {};
    if (KR_CALL_FAILED_NAMED(QueueOperation(pOperation.Get(), false), "m_spOperQueue->QueueOperation(pOperation)"))
        return {};
    return pOperation;
}

bool CPocketServer::SavePocket()
{
    // The queue keeps the save; this share goes on return.
    const COwnerHandle<CQuillmoorOperation> pOperation = SavePocket(-1);
    return !KR_CREATION_FAILED(pOperation);
}

// Marks the exit first, then stops the game server within its limit and ends the listen loop. A
// failed StopServer skips the wait, and a missing pocket or gateway only skips its own step.
// Always returns true.
bool CPocketServer::Exit()
{
    m_bHasExited.store(true);
    CRefPtr<CPocket> spPocket = GetPocket();
    if (!KR_IS_NULL_NAMED(spPocket, "m_spPocket"))
    {
        if (!KR_CALL_FAILED_NAMED(spPocket->StopServer(), "m_spPocket->StopServer()"))
            StopServerWithin(*spPocket);
    }
    IPocketServerGateway* pGateway = m_pGateway.load();
    if (!KR_IS_NULL_NAMED(pGateway, "m_pGateway"))
        pGateway->StopListenLoop();
    return true;
}

// Waits up to m_nServerStopLimitMs. If the wait fails while the server still reports running or
// stopping, it logs the overrun and sets m_bServerNeverStopped; any other status is taken as
// stopped. For example, a 5000 ms limit with the server still RUNNING logs "did not stop within
// 5000 ms".
void CPocketServer::StopServerWithin(CPocket& rPocket)
{
    const std::chrono::milliseconds tdLimit(m_nServerStopLimitMs.load());
    if (!KR_CALL_FAILED_NAMED(rPocket.WaitOnStopServer(tdLimit), "m_spPocket->WaitOnStopServer()"))
        return;
    const int nStatus = rPocket.GetServerStatus();
    if (nStatus != QX_STATUS_RUNNING && nStatus != QX_STATUS_STOPPING)
        return;
    KR_LOG(QUILLMOOR, LVL_ERROR, "The game server did not stop within %lld ms; going on without it.",
           static_cast<long long>(tdLimit.count()));
    m_bServerNeverStopped.store(true);
}

// Sessions and attributes change only in READY with a pocket present. Otherwise the checks log and
// the call returns false.
bool CPocketServer::IsReadyForSessions()
{
    if (KR_IS_FALSE(m_eStatus == POCKET_SERVER_STATUS_READY))
        return false;
    if (KR_IS_NULL_NAMED(GetPocket(), "m_spPocket"))
        return false;
    return true;
}

// Waits up to m_nOperationLimitMs for the pocket's operation. An unfinished wait is reported, and
// strErrorText is sent to the peer as an error. The pocket has to be present, which callers here
// check through IsReadyForSessions first.
bool CPocketServer::FinishSessionOperation(void* pvOperation, const CKRString& strErrorText)
{
    CRefPtr<CPocket> spPocket = GetPocket();
    // The wait finishes the handle whatever its end.
    const bool bFinished =
        spPocket->WaitOnQXOperation(pvOperation, std::chrono::milliseconds(m_nOperationLimitMs.load()));
    if (!bFinished)
    {
        static_cast<void>(KR_CHECK_REPORT_(::ReportIsFalse, "eStatus == OPER_STATUS_FINISHED"));
        SendError(strErrorText);
    }
    return bFinished;
}

// An empty token or user name, or a pocket that is not ready, returns false without calling Join.
// Once the join operation exists, the call logs, refreshes the pocket information and returns
// true, whatever the wait gave.
bool CPocketServer::AddUserSession(const CKRString& rStrSessionToken, const CKRString& rStrUserName)
{
    if (KR_IS_FALSE(!rStrSessionToken.empty()) || KR_IS_FALSE(!rStrUserName.empty()))
        return false;
    if (!IsReadyForSessions())
        return false;
    void* pOperJoinSession = GetPocket()->Join(rStrUserName, rStrSessionToken);
    if (KR_CREATION_FAILED(pOperJoinSession))
        return false;
    FinishSessionOperation(pOperJoinSession,
                           CKRString::FormatString("Failed to join session token %s (name: %s) to session.",
                                                   rStrSessionToken.c_str(), rStrUserName.c_str()));
    KR_LOG(QUILLMOOR, LVL_INFO, "Added session %s for %s", PeerTextForLog(rStrUserName.View()).c_str(),
           PeerTextForLog(rStrSessionToken.View()).c_str());
    static_cast<void>(KR_CALL_FAILED(UpdatePocketInfo()));
    return true;
}

// Follows AddUserSession's pattern for leaving: the checks, Leave, the wait, then the refresh.
// Returns true once the operation was made.
bool CPocketServer::RemoveUserSession(const CKRString& rStrSessionToken)
{
    if (KR_IS_FALSE(!rStrSessionToken.empty()))
        return false;
    if (!IsReadyForSessions())
        return false;
    void* pOperRemoveSession = GetPocket()->Leave(rStrSessionToken);
    if (KR_CREATION_FAILED(pOperRemoveSession))
        return false;
    FinishSessionOperation(pOperRemoveSession,
                           CKRString::FormatString("Failed to remove session with token %s from pocket.",
                                                   rStrSessionToken.c_str()));
    static_cast<void>(KR_CALL_FAILED(UpdatePocketInfo()));
    return true;
}

// Only the name has to be non-empty; an empty value is passed on as it is.
bool CPocketServer::SetServerAttribute(const CKRString& rStrAttrName, const CKRString& rStrValue)
{
    if (KR_IS_FALSE(!rStrAttrName.empty()))
        return false;
    if (!IsReadyForSessions())
        return false;
    void* pOperSetUserAttrib = GetPocket()->SetServerAttrValue(rStrAttrName, rStrValue);
    if (KR_CREATION_FAILED(pOperSetUserAttrib))
        return false;
    FinishSessionOperation(pOperSetUserAttrib, CKRString::FormatString("Failed to set server attribute %s to '%s'.",
                                                                       rStrAttrName.c_str(), rStrValue.c_str()));
    static_cast<void>(KR_CALL_FAILED(UpdatePocketInfo()));
    return true;
}

// The token and name have to be non-empty, while the value may be empty. The result follows the
// same rule as the other session operations.
bool CPocketServer::SetUserAttribute(const CKRString& rStrSessionToken, const CKRString& rStrAttrName,
                                     const CKRString& rStrValue)
{
    if (KR_IS_FALSE(!rStrSessionToken.empty()) || KR_IS_FALSE(!rStrAttrName.empty()))
        return false;
    if (!IsReadyForSessions())
        return false;
    void* pOperSetUserAttrib = GetPocket()->SetUserAttrValue(rStrSessionToken, rStrAttrName, rStrValue);
    if (KR_CREATION_FAILED(pOperSetUserAttrib))
        return false;
    FinishSessionOperation(pOperSetUserAttrib,
                           CKRString::FormatString("Failed to set user attribute %s for session %s to '%s'.",
                                                   rStrAttrName.c_str(), rStrSessionToken.c_str(), rStrValue.c_str()));
    static_cast<void>(KR_CALL_FAILED(UpdatePocketInfo()));
    return true;
}
