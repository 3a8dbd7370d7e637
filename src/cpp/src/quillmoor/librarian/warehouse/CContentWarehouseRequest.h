#pragma once
// Base of the requests a content-warehouse client queues and runs on its request thread. The
// requester and the client share a request: whichever of Orphan (requester) and OnDequeued
// (client) comes second deletes it. A requester holds its share in a COwnerHandle, which orphans it.

#include "quillmoor/services/COwnerHandle.h"

#include <atomic>
#include <mutex>

class CContentWarehouseClient;

class CContentWarehouseRequest
{
public:
    enum
    {
        STATUS_PENDING = 0,
        STATUS_FINISHED = 1,
        STATUS_FAILED = 2,
    };

    CContentWarehouseRequest(const CContentWarehouseRequest&) = delete;
    CContentWarehouseRequest& operator=(const CContentWarehouseRequest&) = delete;

    int GetStatus() const { return m_nStatus; }
    bool IsOrphaned() const;

    // The requester lets go; exactly once.
    void Orphan();
    // The client lets go; exactly once.
    void OnDequeued();
    void MarkFinished();
    void MarkFailed();

    // One attempt, on the client's request thread.
    virtual bool MakeRequest(CContentWarehouseClient* pCWClient) = 0;

protected:
    CContentWarehouseRequest();
    virtual ~CContentWarehouseRequest();

private:
    mutable std::mutex m_mutex;
    std::atomic<int> m_nStatus {STATUS_PENDING};
    bool m_bIsQueued = true;
    bool m_bIsOrphaned = false;
};

// How an owner handle lets go of a request and reads its status.
inline void LetGoOwnerShare(CContentWarehouseRequest* pRequest)
{
    pRequest->Orphan();
}

inline OwnedStatus PollOwnerShare(const CContentWarehouseRequest& rRequest)
{
    switch (rRequest.GetStatus())
    {
    case CContentWarehouseRequest::STATUS_PENDING:
        return OWNED_STATUS_PENDING;
    case CContentWarehouseRequest::STATUS_FINISHED:
        return OWNED_STATUS_FINISHED;
    default:
        return OWNED_STATUS_FAILED;
    }
}
