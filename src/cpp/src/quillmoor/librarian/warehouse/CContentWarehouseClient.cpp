/*
 * Serves queued warehouse requests one at a time on one background thread, in due-time order, over
 * one HTTP connection that exists only on that thread. m_mutex guards the state and the connection
 * pointer, and m_mutexRequests guards the time-keyed queue, the wake flag and the retry time;
 * wherever both are held, m_mutex is taken first. A failed attempt is requeued after the retry
 * delay. nMaxAttempts failures in a row fail the client and every pending request. Destruction
 * moves the state to shutting down, stops the connection, wakes and joins the thread, then
 * releases whatever is still queued.
 */
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"

#include "krsrc/chromium/CChromiumSetup.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/warehouse/CCWProxyAuthenticator.h"
#include "quillmoor/librarian/warehouse/CCWReq_DownloadChunk.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveLayers.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveProductRef.h"
#include "quillmoor/librarian/warehouse/CHttpConnection.h"
#include "quillmoor/librarian/warehouse/CLibCurl.h"

#include <algorithm>
#include <new>
#include <system_error>

std::shared_ptr<CContentWarehouseClient> CContentWarehouseClient::Create(const CKRString& strHost, int nPort,
                                                                         const CCWClientSettings& rSettings)
{
    // A failed allocation gives an empty pointer. The request thread is started inside the
    // constructor.
    return std::shared_ptr<CContentWarehouseClient>(new (std::nothrow)
                                                        CContentWarehouseClient(strHost, nPort, rSettings));
}

CContentWarehouseClient::CContentWarehouseClient(const CKRString& strHost, int nPort, const CCWClientSettings& rSettings)
    : m_strServerURL(CKRString::FormatString("http://%s:%d", strHost.c_str(), nPort)), m_objSettings(rSettings),
      m_bUseNetworkingStack(rSettings.bUseNetworkStack), m_bRequestChunkAddresses(rSettings.bRequestChunkAddresses),
      m_tdRetryDelay(rSettings.tdRetryDelay)
{
    try
    {
        // The thread is started after every member is initialised, since it reads them straight
        // away through this.
        m_threadRequests = std::thread([this] { RunRequestThread(); });
    }
    catch (const std::system_error& e)
    {
        // Without its thread nothing would ever be served: fail as at the attempt limit.
        KR_LOG(QUILLMOOR, LVL_ERROR, "Could not start the content warehouse request thread: %s", e.what());
        MarkFailed();
    }
}

CContentWarehouseClient::~CContentWarehouseClient()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only a running client moves to shutting down; a failed one stays failed.
        if (m_eState == STATE_RUNNING)
            m_eState = STATE_SHUTTING_DOWN;
        // This runs under the same lock the thread uses to publish its connection. So either the
        // connection is shut down here, or the thread sees a non-running state and shuts it down
        // itself.
        if (m_pHttpConnection)
            m_pHttpConnection->Shutdown();
    }
    // Waking the thread cuts short its idle wait, so the join does not sit out the rest of it.
    WakeRequestThread();
    if (m_threadRequests.joinable())
        m_threadRequests.join();
    // After the join, no other thread touches the queue.
    ClearRequests();
}

int CContentWarehouseClient::GetState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_eState;
}

bool CContentWarehouseClient::QueueRequest(CContentWarehouseRequest* pRequest)
{
    if (KR_HANDED_IN_NULL(pRequest))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_eState != STATE_RUNNING)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Content warehouse is no longer making requests.");
        return false;
    }
    std::lock_guard<std::mutex> lockRequests(m_mutexRequests);
    // The key is the enqueue time, so the request is due at once and sits behind earlier ones.
    m_mapRequests.emplace(Clock::now(), pRequest);
    // The flag is set under the queue lock before the notify, so a wake landing between the
    // waiter's check and its wait is not lost.
    m_bWakeRequests = true;
    m_cvRequests.notify_one();
    return true;
}

template <class Request, class... Args>
COwnerHandle<Request> CContentWarehouseClient::CreateRequest(Args&&... args)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checking first avoids building a request for a stopped client. QueueRequest checks again
        // under the lock, because the state can change in between.
        if (m_eState != STATE_RUNNING)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Content warehouse is no longer making requests.");
            return {};
        }
    }
    Request* pRequest = new (std::nothrow) Request(std::forward<Args>(args)...);
    if (KR_CREATION_FAILED(pRequest))
        return {};
    COwnerHandle<Request> hRequest(pRequest);
    if (!QueueRequest(pRequest))
    {
        // Never queued: the client's share ends here, the requester's with the handle.
        pRequest->OnDequeued();
        return {};
    }
    return hRequest;
}

COwnerHandle<CCWReq_ResolveProductRef> CContentWarehouseClient::CreateRequestResolveProductRef(
    const CCWProductRef& refProduct)
{
    return CreateRequest<CCWReq_ResolveProductRef>(refProduct);
}

COwnerHandle<CCWReq_ResolveLayers> CContentWarehouseClient::CreateRequestResolveLayers(
    const std::shared_ptr<CProduct>& spProduct)
{
    // A null product is refused before any request is built.
    if (KR_HANDED_IN_NULL(spProduct))
        return {};
    return CreateRequest<CCWReq_ResolveLayers>(spProduct);
}

COwnerHandle<CCWReq_DownloadChunk> CContentWarehouseClient::CreateRequestDownloadChunk(
    const CKRString& rStrProductName, const CKRString& rStrArchivesDir, CChangeProgress* pProgress,
    const std::shared_ptr<CChunk>& spChunk)
{
    // A null chunk is refused before any request is built.
    if (KR_HANDED_IN_NULL(spChunk))
        return {};
    return CreateRequest<CCWReq_DownloadChunk>(rStrProductName, rStrArchivesDir, pProgress, spChunk);
}

void CContentWarehouseClient::RunRequestThread()
{
    // Using the networking stack needs a libcurl use count and a Chromium thread setup. If either
    // fails, the client fails, and the curl count is given back when only the Chromium step
    // failed.
    if (m_bUseNetworkingStack)
    {
        if (KR_CALL_FAILED(CLibCurl::IncUseCount()))
        {
            MarkFailed();
            return;
        }
        if (KR_CALL_FAILED(CChromiumSetup::InitThread()))
        {
            CLibCurl::DecUseCount();
            MarkFailed();
            return;
        }
    }
    // The authenticator lives on this thread's stack and outlives the connection, which is deleted
    // before the function returns.
    CCWProxyAuthenticator objAuthenticator(this);
    CHttpConnection* pConnection = new CHttpConnection(&objAuthenticator, m_bUseNetworkingStack,
                                                      m_objSettings.nLowSpeedLimit, m_objSettings.nLowSpeedTimeSeconds);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pHttpConnection = pConnection;
        // A destructor that ran before this point found no connection to stop, so the thread stops
        // it itself.
        if (m_eState != STATE_RUNNING)
            pConnection->Shutdown();
    }
    m_nFailedAttempts = 0;
    ServeRequests();
    // Requests left when the loop ends are released with OnDequeued, not marked failed.
    ClearRequests();
    if (m_bUseNetworkingStack)
    {
        // Teardown runs in the reverse order of setup.
        KR_CALL_FAILED(CChromiumSetup::CleanupThread());
        KR_CALL_FAILED(CLibCurl::DecUseCount());
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The pointer is cleared under the lock before the delete, so the destructor never calls
        // Shutdown on a deleted connection.
        m_pHttpConnection = nullptr;
    }
    delete pConnection;
}

void CContentWarehouseClient::ServeRequests()
{
    // The loop ends as soon as the state leaves running, whether through shutdown or failure.
    while (GetState() == STATE_RUNNING)
    {
        KR_CALL_FAILED(CChromiumSetup::PollThread());
        // While proxy credentials are awaited, nothing is taken from the queue. The thread only
        // sleeps IDLE_SLEEP and checks again.
        if (m_bNeedsProxyCredentials)
        {
            std::this_thread::sleep_for(IDLE_SLEEP);
            continue;
        }
        CContentWarehouseRequest* pRequest = TakeNextRequest();
        if (!pRequest)
        {
            WaitForRequest();
            continue;
        }
        // An orphaned request is dropped without being run.
        if (pRequest->IsOrphaned())
        {
            pRequest->OnDequeued();
            continue;
        }
        RunOneRequest(pRequest);
    }
}

bool CContentWarehouseClient::RunOneRequest(CContentWarehouseRequest* pRequest)
{
    // A change in the challenge count during the attempt means the proxy, not the warehouse,
    // answered.
    const unsigned nChallengesBefore = m_nProxyChallenges;
    if (KR_CALL_FAILED(pRequest->MakeRequest(this)))
    {
        // Failures count in a row across all requests, and any success resets the count. With the
        // default of 10, the tenth failure in a row fails this request, then the client and every
        // queued request.
        if (++m_nFailedAttempts >= m_objSettings.nMaxAttempts)
        {
            pRequest->MarkFailed();
            MarkFailed();
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutexRequests);
            // The retry time holds back the whole queue, not just this request: TakeNextRequest
            // hands out nothing until it passes. With the default of 3 seconds, nothing runs for 3
            // seconds.
            m_timeNextRetry = Clock::now() + m_tdRetryDelay;
        }
        KR_CALL_FAILED(RequeueRequest(*m_timeNextRetry, pRequest));
        return false;
    }
    // The proxy refused this attempt: what came back is its answer, not the warehouse's.
    if (m_nProxyChallenges != nChallengesBefore)
    {
        // Requeued as due now, with the failure count unchanged and the request not marked
        // finished.
        KR_CALL_FAILED(RequeueRequest(Clock::now(), pRequest));
        return true;
    }
    m_nFailedAttempts = 0;
    pRequest->MarkFinished();
    return true;
}

CContentWarehouseRequest* CContentWarehouseClient::TakeNextRequest()
{
    std::lock_guard<std::mutex> lock(m_mutexRequests);
    if (m_mapRequests.empty())
        return nullptr;
    const Clock::time_point timeNow = Clock::now();
    // Nothing is handed out before the retry time, whatever the queue's due times are.
    if (m_timeNextRetry && *m_timeNextRetry > timeNow)
        return nullptr;
    auto it = m_mapRequests.begin();
    // The map is ordered by due time, so a future first entry means none is due.
    if (it->first > timeNow)
        return nullptr;
    CContentWarehouseRequest* pRequest = it->second;
    m_mapRequests.erase(it);
    return pRequest;
}

void CContentWarehouseClient::WaitForRequest()
{
    std::unique_lock<std::mutex> lock(m_mutexRequests);
    Clock::time_point timeWake = Clock::now() + IDLE_SLEEP;
    // The thread wakes at the sooner of IDLE_SLEEP and the time the first request can run, which
    // is never before the retry time. For example, with the first request due now and a retry in 2
    // seconds, it waits 2 seconds if that is shorter than IDLE_SLEEP.
    if (!m_mapRequests.empty())
        timeWake = std::min(timeWake, std::max(m_mapRequests.begin()->first, m_timeNextRetry.value_or(Clock::now())));
    m_cvRequests.wait_until(lock, timeWake, [this] { return m_bWakeRequests; });
    // Clearing the flag after the wait means one wake is acted on only once.
    m_bWakeRequests = false;
}

void CContentWarehouseClient::WakeRequestThread()
{
    std::lock_guard<std::mutex> lock(m_mutexRequests);
    m_bWakeRequests = true;
    m_cvRequests.notify_one();
}

bool CContentWarehouseClient::RequeueRequest(Clock::time_point timeDue, CContentWarehouseRequest* pRequest)
{
    if (KR_HANDED_IN_NULL(pRequest))
        return false;
    std::lock_guard<std::mutex> lock(m_mutexRequests);
    // There is no wake here, because this is called only from the request thread itself.
    m_mapRequests.emplace(timeDue, pRequest);
    return true;
}

void CContentWarehouseClient::MarkFailed()
{
    // The requests fail before the state says so, so whoever reads FAILED finds none still
    // pending; the state lock held throughout keeps new requests out in between.
    std::lock_guard<std::mutex> lock(m_mutex);
    {
        std::lock_guard<std::mutex> lockRequests(m_mutexRequests);
        for (auto& [timeDue, pRequest] : m_mapRequests)
        {
            // Each pending request is marked failed, not just released, so its requester sees the
            // failure.
            if (!KR_IS_NULL(pRequest))
                pRequest->MarkFailed();
        }
        m_mapRequests.clear();
    }
    m_eState = STATE_FAILED;
}

void CContentWarehouseClient::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutexRequests);
    for (auto& [timeDue, pRequest] : m_mapRequests)
    {
        // Shutdown releases the client's share of each request without failing it.
        if (!KR_IS_NULL(pRequest))
            pRequest->OnDequeued();
    }
    m_mapRequests.clear();
}

CHttpConnection* CContentWarehouseClient::GetHttpConnection()
{
    // The connection belongs to the request thread, so a call from any other thread gets null.
    if (std::this_thread::get_id() != m_threadRequests.get_id())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Tried to get the HTTP connection outside of the request thread.");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pHttpConnection;
}
