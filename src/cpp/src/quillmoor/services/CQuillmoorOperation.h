#pragma once
// A piece of work done step by step on an operation queue's worker thread. An operation is
// shared by its owner and its queue without a reference count: whichever of the two lets go
// last (Release, NotifyRemovedFromQueue) deletes it, under one process-wide recursive mutex.
// An owner holds its share in a COwnerHandle, which releases it.

#include "quillmoor/services/COwnerHandle.h"

#include <atomic>
#include <cstdint>
#include <mutex>

enum OperStatus : std::int32_t
{
    OPER_STATUS_PENDING = 0,
    OPER_STATUS_FINISHED = 1,
    OPER_STATUS_FAILED = 2,
};

class CQuillmoorOperation
{
public:
    CQuillmoorOperation();
    CQuillmoorOperation(const CQuillmoorOperation&) = delete;
    CQuillmoorOperation& operator=(const CQuillmoorOperation&) = delete;

    // One step of the work: false when it failed; MarkFinished when it is complete; true with
    // the status still pending to ask for another turn.
    virtual bool Perform() = 0;

    virtual void MarkFinished();
    virtual void MarkFailed();
    OperStatus GetStatus() const { return m_eStatus.load(); }

    // Called by the queue that takes the operation; false when it is in a queue already.
    bool NotifyAddedToQueue();
    // Called by the queue when it lets go; deletes the operation when its owner let go before.
    bool NotifyRemovedFromQueue();
    // The owner lets go; deletes the operation unless a queue still holds it. The caller must
    // not touch the operation afterwards.
    void Release();

    // The one mutex shared by all operations of all queues; created on first use, never destroyed.
    static std::recursive_mutex& GetMutex();

protected:
    // Deleted only through Release and NotifyRemovedFromQueue.
    virtual ~CQuillmoorOperation();

private:
    bool m_bReleased = false;
    bool m_bIsInQueue = false;
    // Written by the worker, read by the owner without a lock.
    std::atomic<OperStatus> m_eStatus {OPER_STATUS_PENDING};
};

// How an owner handle lets go of an operation and reads its status.
inline void LetGoOwnerShare(CQuillmoorOperation* pOperation)
{
    pOperation->Release();
}

inline OwnedStatus PollOwnerShare(const CQuillmoorOperation& rOperation)
{
    switch (rOperation.GetStatus())
    {
    case OPER_STATUS_PENDING:
        return OWNED_STATUS_PENDING;
    case OPER_STATUS_FINISHED:
        return OWNED_STATUS_FINISHED;
    case OPER_STATUS_FAILED:
        break;
    }
    return OWNED_STATUS_FAILED;
}
