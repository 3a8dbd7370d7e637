// The operations the peer's commands call: stop, suspend, save, exit, and the session and
// attribute operations, which the pocket hands on to its extension.

#include "quillmoor/pocketserver/CPocketServer.h"

#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocketserver/CPocketOperSavePocketServer.h"
#include "quillmoor/pocketserver/CPocketOperSuspend.h"
#include "quillmoor/pocketserver/IPocketServerGateway.h"

#include <new>

bool CPocketServer::StopPocket()
{
    IPocketServerGateway* pGateway = m_pGateway.load();
    if (KR_IS_NULL_NAMED(pGateway, "m_pGateway"))
        return false;
    // The pass under way finishes, so the status messages below still go out.
    pGateway->StopListenLoop();
    if (KR_CALL_FAILED(SetPocketStatus(POCKET_SERVER_STATUS_STOPPING)))
    {
    }
    CRefPtr<CPocket> spPocket = GetPocket();
    if (spPocket)
    {
        if (KR_CALL_FAILED_NAMED(spPocket->StopServer(), "m_spPocket->StopServer()"))
        {
        }
        if (KR_CALL_FAILED_NAMED(spPocket->WaitOnStopServer(), "m_spPocket->WaitOnStopServer()"))
        {
        }
    }
    if (KR_CALL_FAILED(SetPocketStatus(POCKET_SERVER_STATUS_STOPPED)))
    {
    }
    if (KR_CALL_FAILED(UpdatePocketInfo()))
    {
    }
    return true;
}

bool CPocketServer::SuspendPocket()
{
    if (KR_IS_NULL_NAMED(HasOperationQueue(), "m_spOperQueue"))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Suspending....");
    if (KR_CALL_FAILED_NAMED(QueueOperation(new CPocketOperSuspend(this), true),
                             "m_spOperQueue->QueueAndForgetOperation(new CPocketOperSuspend(this))"))
        return false;
    return true;
}

CQuillmoorOperation* CPocketServer::SavePocket(std::int32_t nSaveID)
{
    if (KR_IS_NULL_NAMED(HasOperationQueue(), "m_spOperQueue"))
        return nullptr;
    if (KR_IS_NULL_NAMED(GetPocket(), "m_spPocket"))
        return nullptr;
    CQuillmoorOperation* pOperation = new (std::nothrow) CPocketOperSavePocketServer(this, nSaveID);
    if (KR_CREATION_FAILED(pOperation))
        return nullptr;
    if (KR_CALL_FAILED_NAMED(QueueOperation(pOperation, false), "m_spOperQueue->QueueOperation(pOperation)"))
    {
        pOperation->Release();
        return nullptr;
    }
    return pOperation;
}

bool CPocketServer::SavePocket()
{
    CQuillmoorOperation* pOperation = SavePocket(-1);
    if (KR_CREATION_FAILED(pOperation))
        return false;
    // The queue keeps it.
    pOperation->Release();
    return true;
}

bool CPocketServer::Exit()
{
    m_bHasExited.store(true);
    CRefPtr<CPocket> spPocket = GetPocket();
    if (!KR_IS_NULL_NAMED(spPocket, "m_spPocket"))
    {
        if (!KR_CALL_FAILED_NAMED(spPocket->StopServer(), "m_spPocket->StopServer()") &&
            KR_CALL_FAILED_NAMED(spPocket->WaitOnStopServer(), "m_spPocket->WaitOnStopServer()"))
        {
        }
    }
    IPocketServerGateway* pGateway = m_pGateway.load();
    if (!KR_IS_NULL_NAMED(pGateway, "m_pGateway"))
        pGateway->StopListenLoop();
    return true;
}

bool CPocketServer::IsReadyForSessions()
{
    if (KR_IS_FALSE(m_eStatus == POCKET_SERVER_STATUS_READY))
        return false;
    if (KR_IS_NULL_NAMED(GetPocket(), "m_spPocket"))
        return false;
    return true;
}

bool CPocketServer::FinishSessionOperation(void* pvOperation, const CKRString& strErrorText)
{
    CRefPtr<CPocket> spPocket = GetPocket();
    // The wait finishes the handle whatever its end.
    const bool bFinished = spPocket->WaitOnQXOperation(pvOperation);
    if (!bFinished)
    {
        static_cast<void>(KR_CHECK_REPORT_(::ReportIsFalse, "eStatus == OPER_STATUS_FINISHED"));
        SendError(strErrorText);
    }
    return bFinished;
}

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
    if (KR_CALL_FAILED(UpdatePocketInfo()))
    {
    }
    return true;
}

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
    if (KR_CALL_FAILED(UpdatePocketInfo()))
    {
    }
    return true;
}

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
    if (KR_CALL_FAILED(UpdatePocketInfo()))
    {
    }
    return true;
}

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
    if (KR_CALL_FAILED(UpdatePocketInfo()))
    {
    }
    return true;
}
