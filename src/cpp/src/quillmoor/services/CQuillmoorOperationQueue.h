#pragma once
// One worker thread that performs queued operations in turns: the head operation does one step
// and, while still pending, goes back to the tail. Callers hold the queue by shared pointer;
// destroying it lets the operation under way end its step, fails the ones still queued and
// joins the worker.

#include "quillmoor/services/CLockedQueue.h"
#include "quillmoor/services/CQuillmoorOperation.h"

#include <atomic>
#include <memory>
#include <thread>

class CQuillmoorOperationQueue
{
public:
    CQuillmoorOperationQueue();
    ~CQuillmoorOperationQueue();
    CQuillmoorOperationQueue(const CQuillmoorOperationQueue&) = delete;
    CQuillmoorOperationQueue& operator=(const CQuillmoorOperationQueue&) = delete;

    // A new queue with its worker running; empty when it cannot be made.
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

private:
    friend class CQuillmoorOperStopQueue;

    bool RunQueue();
    bool PerformOperation(CQuillmoorOperation* pOperation);

    std::atomic<bool> m_bShouldRun {true};
    std::thread m_thread;
    CLockedQueue<CQuillmoorOperation*> m_queuePending;
};
