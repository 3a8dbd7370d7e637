#pragma once
// One worker thread that performs queued operations in turns: the head operation does one step
// and, while still pending, goes back to the tail. Once every queued operation has had a step
// without any of them ending and without a new one arriving, the worker rests up to
// IDLE_WAIT, waking at once for a newly queued operation. Callers hold the queue by shared pointer;
// destroying it lets the operation under way end its step, fails the ones still queued and
// joins the worker.

#include "quillmoor/services/CLockedQueue.h"
#include "quillmoor/services/CQuillmoorOperation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CQuillmoorOperationQueue
{
public:
    ~CQuillmoorOperationQueue();
    CQuillmoorOperationQueue(const CQuillmoorOperationQueue&) = delete;
    CQuillmoorOperationQueue& operator=(const CQuillmoorOperationQueue&) = delete;

    // A new queue with its worker running; empty, with a line saying why, when it cannot be made
    // or its worker cannot start.
    static std::shared_ptr<CQuillmoorOperationQueue> Create();

    // Queues the operation; the caller keeps its hold and must Release it later.
    bool QueueOperation(CQuillmoorOperation* pOperation);
    // Queues the operation and lets go of it: the queue deletes it when done with it, and a
    // refused operation is deleted at once (unless it was refused for being in a queue already).
    bool QueueAndForgetOperation(CQuillmoorOperation* pOperation);

    // Marks every operation still waiting failed and lets go of it, so none of them starts; the
    // one under way ends its step.
    void DrainPending();

    // The worker thread's body.
    static void StartThread(CQuillmoorOperationQueue* pQueue);

    static constexpr std::chrono::milliseconds IDLE_WAIT {10};

private:
    friend class CQuillmoorOperStopQueue;

    // Without its worker: Create starts it.
    CQuillmoorOperationQueue() = default;

    bool RunQueue();
    // rbRequeued: the operation is still pending and went back to the tail.
    bool PerformOperation(CQuillmoorOperation* pOperation, bool& rbRequeued);
    std::uint64_t GetArrivals();
    // Until an operation arrives after nArrivalsSeen, or IDLE_WAIT passes.
    void RestUntilArrival(std::uint64_t nArrivalsSeen);

    std::atomic<bool> m_bShouldRun {true};
    std::thread m_thread;
    CLockedQueue<CQuillmoorOperation*> m_queuePending;
    std::mutex m_mutexArrivals;
    std::condition_variable m_conditionArrivals;
    std::uint64_t m_nArrivals = 0; // operations queued from outside the worker
};
