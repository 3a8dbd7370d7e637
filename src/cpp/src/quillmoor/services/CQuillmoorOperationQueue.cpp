#include "quillmoor/services/CQuillmoorOperationQueue.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/internal/CQuillmoorOperStopQueue.h"

#include <cinttypes>
#include <new>
#include <system_error>

std::shared_ptr<CQuillmoorOperationQueue> CQuillmoorOperationQueue::Create()
{
    std::shared_ptr<CQuillmoorOperationQueue> spQueue(new (std::nothrow) CQuillmoorOperationQueue());
    if (KR_CREATION_FAILED(spQueue))
        return nullptr;
    try
    {
        spQueue->m_thread = std::thread(&CQuillmoorOperationQueue::StartThread, spQueue.get());
    }
    catch (const std::system_error& e)
    {
        // Under a limit on threads: the work that wanted the queue fails, nothing else.
        KR_LOG(QUILLMOOR, LVL_ERROR, "Could not start an operation queue's thread: %s", e.what());
        return nullptr;
    }
    return spQueue;
}

CQuillmoorOperationQueue::~CQuillmoorOperationQueue()
{
    // The stop operation goes behind everything queued so far.
    if (!KR_CALL_FAILED(QueueAndForgetOperation(new CQuillmoorOperStopQueue(this))))
        m_bShouldRun = false;
    // A queue refuses the stop operation only once a stop operation has already ended its
    // worker, so joining cannot wait; a std::thread must never be destroyed unjoined.
    if (m_thread.joinable())
        m_thread.join();
    // Anything queued while the worker was draining still has to leave the queue.
    DrainPending();
}

bool CQuillmoorOperationQueue::QueueOperation(CQuillmoorOperation* pOperation)
{
    if (KR_HANDED_IN_NULL(pOperation))
        return false;
    if (KR_IS_FALSE(m_bShouldRun))
        return false;
    if (KR_CALL_FAILED(pOperation->NotifyAddedToQueue()))
        return false;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Queuing operation: 0x%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(pOperation));
    m_queuePending.Push(pOperation);
    {
        std::lock_guard<std::mutex> lock(m_mutexArrivals);
        ++m_nArrivals;
    }
    m_conditionArrivals.notify_all();
    return true;
}

bool CQuillmoorOperationQueue::QueueAndForgetOperation(CQuillmoorOperation* pOperation)
{
    if (KR_HANDED_IN_NULL(pOperation))
        return false;
    const bool bQueued = !KR_CALL_FAILED(QueueOperation(pOperation));
    pOperation->Release();
    return bQueued;
}

void CQuillmoorOperationQueue::StartThread(CQuillmoorOperationQueue* pQueue)
{
    if (KR_HANDED_IN_NULL(pQueue))
        return;
    (void)KR_CALL_FAILED(pQueue->RunQueue());
}

bool CQuillmoorOperationQueue::RunQueue()
{
    // Steps in a row in which no operation ended and none arrived.
    std::size_t nIdleSteps = 0;
    std::uint64_t nArrivalsSeen = GetArrivals();
    while (m_bShouldRun)
    {
        CQuillmoorOperation* pOperation = nullptr;
        m_queuePending.WaitAndPop(pOperation);
        if (KR_IS_NULL(pOperation))
            return false;
        bool bRequeued = false;
        (void)KR_CALL_FAILED_NAMED(PerformOperation(pOperation, bRequeued), "PerformOperation(pOperation)");
        const std::uint64_t nArrivals = GetArrivals();
        if (!bRequeued || nArrivals != nArrivalsSeen)
        {
            nIdleSteps = 0;
            nArrivalsSeen = nArrivals;
            continue;
        }
        // Every operation in the queue has now had a step without anything changing.
        if (++nIdleSteps >= m_queuePending.Size())
        {
            RestUntilArrival(nArrivalsSeen);
            nIdleSteps = 0;
        }
    }
    DrainPending();
    return true;
}

std::uint64_t CQuillmoorOperationQueue::GetArrivals()
{
    std::lock_guard<std::mutex> lock(m_mutexArrivals);
    return m_nArrivals;
}

void CQuillmoorOperationQueue::RestUntilArrival(std::uint64_t nArrivalsSeen)
{
    std::unique_lock<std::mutex> lock(m_mutexArrivals);
    m_conditionArrivals.wait_for(lock, IDLE_WAIT, [&] { return m_nArrivals != nArrivalsSeen; });
}

void CQuillmoorOperationQueue::DrainPending()
{
    CQuillmoorOperation* pOperation = nullptr;
    while (m_queuePending.TryPop(pOperation))
    {
        if (KR_IS_NULL(pOperation))
            continue;
        pOperation->MarkFailed();
        (void)KR_CALL_FAILED(pOperation->NotifyRemovedFromQueue());
    }
}

bool CQuillmoorOperationQueue::PerformOperation(CQuillmoorOperation* pOperation, bool& rbRequeued)
{
    rbRequeued = false;
    if (KR_HANDED_IN_NULL(pOperation))
        return false;
    if (KR_CALL_FAILED(pOperation->Perform()))
    {
        pOperation->MarkFailed();
        (void)KR_CALL_FAILED(pOperation->NotifyRemovedFromQueue());
        return false;
    }
    // Only a pending operation gets another turn; a finished or failed one leaves the queue
    // whatever Perform returned, so a failed operation is never stepped again.
    if (pOperation->GetStatus() == OPER_STATUS_PENDING)
    {
        m_queuePending.Push(pOperation);
        rbRequeued = true;
        return true;
    }
    (void)KR_CALL_FAILED(pOperation->NotifyRemovedFromQueue());
    return true;
}
