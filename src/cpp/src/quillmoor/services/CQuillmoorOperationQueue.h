#pragma once
// One worker thread that performs queued operations in turns: the head operation does one step
// and, while still pending, goes back to the tail. Callers hold the queue by shared pointer;
// destroying it stops the worker behind every operation already queued.

#include "quillmoor/services/CLockedQueue.h"
#include "quillmoor/services/CQuillmoorOperation.h"

#include <atomic>
#include <thread>

class CQuillmoorOperationQueue
{
public:
    CQuillmoorOperationQueue();
    ~CQuillmoorOperationQueue();
    CQuillmoorOperationQueue(const CQuillmoorOperationQueue&) = delete;
    CQuillmoorOperationQueue& operator=(const CQuillmoorOperationQueue&) = delete;

    // Queues the operation; the caller keeps its hold and must Release it later.
    bool QueueOperation(CQuillmoorOperation* pOperation);
    // Queues the operation and lets go of it: the queue deletes it when done with it, and a
    // refused operation is deleted at once (unless it was refused for being in a queue already).
    bool QueueAndForgetOperation(CQuillmoorOperation* pOperation);

    // The worker thread's body.
    static void StartThread(CQuillmoorOperationQueue* pQueue);

private:
    friend class CQuillmoorOperStopQueue;

    bool RunQueue();
    bool PerformOperation(CQuillmoorOperation* pOperation);
    // Marks every operation still listed failed and lets go of it.
    void DrainPending();

    std::atomic<bool> m_bShouldRun {true};
    std::thread m_thread;
    CLockedQueue<CQuillmoorOperation*> m_queuePending;
};
