/*
 * Runs one petition on a worker thread. It opens the petition through the librarian, then polls
 * its status no more often than the request delay, waiting in 50 ms slices. Each status goes to
 * the callback until the callback returns false, Stop is called, or retries run out. A failed
 * petition is made again, and a proxy-auth block brings system credentials and a fresh petition.
 * Start must come first; Stop and the destructor join the thread, and both sides read
 * m_bShouldRun.
 */
#include "quillmoor/protocol/CLibrarianPetitionRequestThread.h"

#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/CQuillmoorToolkit.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/protocol/CLibrarianReq_Petition.h"

#include <optional>
#include <system_error>

namespace {

// The longest one wait lasts before the loop checks the time again; the notify in Stop ends it
// early.
constexpr std::chrono::milliseconds WAIT_SLICE(50);

} // namespace

CLibrarianPetitionRequestThread::~CLibrarianPetitionRequestThread()
{
    Stop();
}

bool CLibrarianPetitionRequestThread::Start(const std::shared_ptr<CLibrarianBase>& spLibrarian,
                                            const std::shared_ptr<CLibrarianReq_Petition>& spRequest,
                                            Callback pfCallback, void* pvContext, std::int32_t nMaxRetryCount,
                                            std::chrono::microseconds timeRequestDelay)
{
    // One run for each object: a second Start before Stop fails.
    if (KR_IS_FALSE(!m_bIsStarted))
        return false;
    if (KR_HANDED_IN_NULL(spLibrarian) || KR_HANDED_IN_NULL(spRequest) || KR_HANDED_IN_NULL(pfCallback))
        return false;
    m_spLibrarian = spLibrarian;
    m_spRequest = spRequest;
    m_pfCallback = pfCallback;
    m_pvContext = pvContext;
    m_nMaxRetryCount = nMaxRetryCount;
    m_timeRequestDelay = timeRequestDelay;
    m_bIsStarted = true;
    m_bShouldRun = true;
    try
    {
        m_thread = std::thread(&CLibrarianPetitionRequestThread::RunThread, this);
    }
    catch (const std::system_error& e)
    {
        // Left as if never started: the owner fails this petition and may start it again later.
        KR_LOG(QUILLMOOR, LVL_ERROR, "Could not start the librarian request thread: %s", e.what());
        static_cast<void>(Stop());
        return false;
    }
    return true;
}

bool CLibrarianPetitionRequestThread::Stop()
{
    {
        // Set under the wait mutex, so a WaitSlice caught between its predicate check and its wait
        // cannot miss the notify that follows.
        std::lock_guard<std::mutex> lock(m_mutexWait);
        m_bShouldRun = false;
    }
    m_condWait.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_spLibrarian.reset();
    m_spRequest.reset();
    m_pfCallback = nullptr;
    m_pvContext = nullptr;
    m_nMaxRetryCount = 0;
    m_bIsStarted = false;
    return true;
}

void CLibrarianPetitionRequestThread::WaitSlice()
{
    std::unique_lock<std::mutex> lock(m_mutexWait);
    m_condWait.wait_for(lock, WAIT_SLICE, [this] { return !m_bShouldRun; });
}

bool CLibrarianPetitionRequestThread::HasGivenUp(std::int32_t nFailures)
{
    // A negative max retry count means retry without end. With a max of 3, failures 1 to 3 retry
    // and the fourth gives up, so the petition is made at most four times in a row.
    if (m_nMaxRetryCount < 0 || nFailures <= m_nMaxRetryCount)
        return false;
    m_pfCallback(m_pvContext, CChangePlanStatus(CHANGE_STATE_ERROR));
    m_bShouldRun = false;
    return true;
}

void CLibrarianPetitionRequestThread::RunThread()
{
    KR_LOG(QUILLMOOR, LVL_INFO, "Librarian Request Thread: BEGIN");
    if (KR_IS_NULL(m_spLibrarian) || KR_IS_NULL(m_spRequest) || KR_IS_NULL(m_pfCallback))
    {
        m_bShouldRun = false;
        return;
    }
    std::int32_t nPetitionToken = -1;
    std::int32_t nFailures = 0;
    // Empty until the first status request, so a new petition is polled at once rather than after
    // a delay.
    std::optional<IDisk::Clock::time_point> lastStatusRequest;
    CChangePlanStatus objStatus;

    while (m_bShouldRun)
    {
        if (nPetitionToken < 0)
        {
            // Giving up ends the thread here: no forget, since no petition is open.
            if (HasGivenUp(nFailures))
                return;
            if (nFailures > 0)
                KR_LOG(QUILLMOOR, LVL_INFO, "Retrying request %d / %d", nFailures, m_nMaxRetryCount);
            if (KR_CALL_FAILED(m_spLibrarian->MakeRequest(m_spRequest)))
            {
                ++nFailures;
                continue;
            }
            // The token is read from the request after MakeRequest has handled its response.
            nPetitionToken = m_spRequest->GetPetitionToken();
        }

        const IDisk::Clock::time_point now = GetDisk().Now();
        if (lastStatusRequest && now - *lastStatusRequest < m_timeRequestDelay)
        {
            WaitSlice();
            continue;
        }
        // A failed status call is treated as an ERROR status and takes the same retry path.
        if (KR_CALL_FAILED(m_spLibrarian->RequestPetitionStatus(nPetitionToken, &objStatus)))
            objStatus.SetState(CHANGE_STATE_ERROR);
        lastStatusRequest = now;

        if (objStatus.GetState() == CHANGE_STATE_ERROR)
        {
            // The old petition is left to time out in the librarian.
            ++nFailures;
            nPetitionToken = -1;
            continue;
        }
        // Only consecutive failures count toward the limit; any good status resets them.
        nFailures = 0;
        // A false from the callback ends polling, and the forget after the loop then drops the
        // open petition.
        if (!m_pfCallback(m_pvContext, objStatus))
        {
            m_bShouldRun = false;
            break;
        }

        if (objStatus.GetState() == CHANGE_STATE_BLOCKED && objStatus.GetBlockedReason() == BLOCKED_BY_PROXY_AUTH)
        {
            // Starts from the refused credentials; if the system lookup fails, nothing is sent and
            // the request is made again unchanged.
            CProxyCredentials objCredentials = objStatus.GetInvalidProxyCredentials();
            // Named so the logged text is the call as written on one line.
            if (!KR_CALL_FAILED_NAMED(CQuillmoorToolkit::GetSystemProxyCredentials(
                                          objStatus.GetProxyHost(), objStatus.GetProxyRealm(), &objCredentials),
                                      "CQuillmoorToolkit::GetSystemProxyCredentials(objStatus.GetProxyHost(), "
                                      "objStatus.GetProxyRealm(), &objCredentials)"))
            {
                KR_LOG(QUILLMOOR, LVL_INFO, "Sending proxy credentials for blocked change plan.");
                static_cast<void>(KR_CALL_FAILED(m_spRequest->UpdateProxyCredentials(objCredentials)));
            }
            // Making the request again opens a new petition. On failure the old token is still
            // set, so the forget after the loop drops it.
            if (KR_CALL_FAILED(m_spLibrarian->MakeRequest(m_spRequest)))
            {
                m_pfCallback(m_pvContext, CChangePlanStatus(CHANGE_STATE_ERROR));
                m_bShouldRun = false;
                break;
            }
            static_cast<void>(KR_CALL_FAILED(m_spLibrarian->RequestPetitionForget(nPetitionToken)));
            nPetitionToken = m_spRequest->GetPetitionToken();
            // Counts as a status request, so the new petition waits the full delay before its
            // first poll.
            lastStatusRequest = GetDisk().Now();
        }
        WaitSlice();
    }

    // Stopped between petitions (a failed one is being made again), there is nothing to forget.
    if (nPetitionToken >= 0 && KR_CALL_FAILED(m_spLibrarian->RequestPetitionForget(nPetitionToken)))
    {
    }
    KR_LOG(QUILLMOOR, LVL_INFO, "Librarian Request Thread: END");
}
