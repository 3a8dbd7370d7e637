// The proxy side of the content-warehouse client: the challenge the request thread records,
// and the credentials the plan hands in.

#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/warehouse/CCWProxyAuthenticator.h"

// Both strings are copied under the proxy lock, so they come from the same challenge. It never
// fails.
bool CContentWarehouseClient::GetProxyAuthHostAndRealm(CKRString& rStrProxyHost, CKRString& rStrProxyRealm)
{
    std::lock_guard<std::mutex> lock(m_mutexProxy);
    rStrProxyHost = m_strProxyHost;
    rStrProxyRealm = m_strProxyRealm;
    return true;
}

// Reached from the request thread through OnAuthRequired below. The count rises under the same
// lock as the host and realm, and raising the need flag makes GetCredentials refuse until
// SetProxyCredentials clears it.
void CContentWarehouseClient::SetProxyAuthHostAndRealm(const CKRString& rStrProxyHost, const CKRString& rStrProxyRealm)
{
    std::lock_guard<std::mutex> lock(m_mutexProxy);
    m_strProxyHost = rStrProxyHost;
    m_strProxyRealm = rStrProxyRealm;
    ++m_nProxyChallenges;
    m_bNeedsProxyCredentials = true;
}

bool CContentWarehouseClient::GetProxyCredentials(CProxyCredentials* pProxyCredentials)
{
    if (KR_HANDED_IN_NULL(pProxyCredentials))
        return false;
    std::lock_guard<std::mutex> lock(m_mutexProxy);
    *pProxyCredentials = m_objProxyCredentials;
    return true;
}

// Refused unless a challenge is waiting. An empty username is accepted but stored nowhere: the
// need flag stays up and any earlier credentials remain.
bool CContentWarehouseClient::SetProxyCredentials(const CProxyCredentials& rProxyCredentials)
{
    std::lock_guard<std::mutex> lock(m_mutexProxy);
    if (KR_IS_FALSE(m_bNeedsProxyCredentials))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Didn't need proxy credentials.");
        return false;
    }
    if (rProxyCredentials.GetUsername().empty())
        return true;
    m_objProxyCredentials = rProxyCredentials;
    m_bNeedsProxyCredentials = false;
    m_bHasProxyCredentials = true;
    return true;
}

// False only without a client; otherwise the challenge is recorded.
bool CCWProxyAuthenticator::OnAuthRequired(const CKRString& rStrProxyServer, const CKRString& rStrRealm)
{
    if (KR_IS_NULL(m_pCWClient))
        return false;
    m_pCWClient->SetProxyAuthHostAndRealm(rStrProxyServer, rStrRealm);
    return true;
}

bool CCWProxyAuthenticator::GetCredentials(CProxyCredentials* pProxyCredentials)
{
    if (KR_HANDED_IN_NULL(pProxyCredentials) || KR_IS_NULL(m_pCWClient))
        return false;
    // Credentials are given out only when no challenge is waiting and some have been handed in at
    // least once.
    if (m_pCWClient->m_bNeedsProxyCredentials || !m_pCWClient->m_bHasProxyCredentials)
        return false;
    return m_pCWClient->GetProxyCredentials(pProxyCredentials);
}
