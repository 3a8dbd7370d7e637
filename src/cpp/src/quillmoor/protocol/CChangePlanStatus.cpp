/*
 * Changes the status a change plan holds: setting its state, marking why it is blocked, and
 * clearing it back. Every blocking path goes through MarkBlocked, which sets the BLOCKED state and
 * reason, drops the PID to -1 and empties the lock kinds; each caller then fills in its own
 * detail, such as the PID or the proxy host, realm and credentials.
 */
#include "quillmoor/protocol/CChangePlanStatus.h"

#include "quillmoor/QuillmoorLog.h"

void CChangePlanStatus::SetState(ChangeState eState)
{
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Setting state to %d", static_cast<int>(eState));
    m_eState = eState;
}

void CChangePlanStatus::Reset()
{
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Reseting state!");
    m_eState = CHANGE_STATE_UNKNOWN;
    m_eBlockedReason = NOT_BLOCKED;
    m_setBlockedByLocks.clear();
    ResetCostAndProgress();
}

void CChangePlanStatus::ResetCostAndProgress()
{
    m_objCost = CChangeCost();
    m_objProgress = CChangeProgress();
}

void CChangePlanStatus::MarkBlocked(ChangeBlockedReason eReason)
{
    m_eState = CHANGE_STATE_BLOCKED;
    m_eBlockedReason = eReason;
    // -1 means no librarian, and OutputDebugInfo prints the PID only when it is 0 or more, so
    // SetBlockingLibrarianPID must set its PID after this call.
    m_nBlockingLibrarianPID = -1;
    m_setBlockedByLocks.clear();
}

bool CChangePlanStatus::SetBlockingLibrarianPID(std::int32_t nPID)
{
    MarkBlocked(BLOCKED_BY_ANOTHER_LIBRARIAN);
    m_nBlockingLibrarianPID = nPID;
    return true;
}

bool CChangePlanStatus::MarkBlockedByOldQuillmoor()
{
    MarkBlocked(BLOCKED_BY_OLD_QUILLMOOR);
    return true;
}

void CChangePlanStatus::MarkBlockedByMissingContent()
{
    MarkBlocked(BLOCKED_BY_MISSING_CONTENT);
}

bool CChangePlanStatus::MarkBlockedByProxy(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                                           const CProxyCredentials& objCredentials)
{
    MarkBlocked(BLOCKED_BY_PROXY_AUTH);
    m_strProxyHost = strProxyHost;
    m_strProxyRealm = strProxyRealm;
    m_objInvalidProxyCredentials = objCredentials;
    return true;
}

bool CChangePlanStatus::MarkBlockedByProxyAuth(const CKRString& strProxyHost, const CKRString& strProxyRealm)
{
    // The two public proxy forms differ only in the credentials stored; here that is a
    // default-constructed object.
    return MarkBlockedByProxy(strProxyHost, strProxyRealm, CProxyCredentials());
}

bool CChangePlanStatus::MarkBlockedByInvalidProxyCredentials(const CKRString& strProxyHost,
                                                             const CKRString& strProxyRealm,
                                                             const CProxyCredentials& objCredentials)
{
    return MarkBlockedByProxy(strProxyHost, strProxyRealm, objCredentials);
}

bool CChangePlanStatus::SetNewPlayableInfo(const CKRString& strHash, const CKRString& strPath)
{
    m_strNewPlayableHash = strHash;
    m_strNewPlayablePath = strPath;
    return true;
}
