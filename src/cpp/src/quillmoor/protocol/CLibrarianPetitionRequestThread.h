#pragma once
// Follows one petition on a thread of its own: makes the petition through any librarian,
// polls its status at a fixed period and hands each status to its owner, makes it again
// after failures, answers a plan blocked for proxy credentials with a new petition that
// carries them, and forgets the petition at the end. A member object of its owner.

#include "quillmoor/protocol/CChangePlanStatus.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CLibrarianBase;
class CLibrarianReq_Petition;

class CLibrarianPetitionRequestThread
{
public:
    // Gets every status on the thread; false ends the petition. It must not call Stop.
    using Callback = bool (*)(void* pvContext, const CChangePlanStatus& objStatus);

    CLibrarianPetitionRequestThread() = default;
    ~CLibrarianPetitionRequestThread();
    CLibrarianPetitionRequestThread(const CLibrarianPetitionRequestThread&) = delete;
    CLibrarianPetitionRequestThread& operator=(const CLibrarianPetitionRequestThread&) = delete;

    // nMaxRetryCount failures in a row are allowed (negative: no limit); status requests come
    // no sooner than timeRequestDelay apart. False when started already, given nulls, or when
    // the thread cannot be made (the callback is then never called).
    bool Start(const std::shared_ptr<CLibrarianBase>& spLibrarian,
               const std::shared_ptr<CLibrarianReq_Petition>& spRequest, Callback pfCallback, void* pvContext,
               std::int32_t nMaxRetryCount, std::chrono::microseconds timeRequestDelay);
    // Ends the loop, joins the thread and lets go of everything; it can be started again.
    bool Stop();
    // Whether Start has succeeded and Stop has not come since (the thread may have ended already).
    bool IsStarted() const { return m_bIsStarted; }

    // The thread's body.
    void RunThread();

private:
    // Sleeps one slice unless Stop comes first.
    void WaitSlice();
    // One failure more; true when the limit is passed, after the owner got the ERROR status.
    bool HasGivenUp(std::int32_t nFailures);

    std::shared_ptr<CLibrarianBase> m_spLibrarian;
    std::shared_ptr<CLibrarianReq_Petition> m_spRequest;
    Callback m_pfCallback = nullptr;
    void* m_pvContext = nullptr;
    std::int32_t m_nMaxRetryCount = 0;
    std::chrono::microseconds m_timeRequestDelay {0};
    bool m_bIsStarted = false;
    std::atomic<bool> m_bShouldRun {false};
    std::thread m_thread;
    std::mutex m_mutexWait;
    std::condition_variable m_condWait;
};
