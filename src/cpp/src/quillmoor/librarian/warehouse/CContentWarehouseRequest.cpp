/*
 * Shared lifetime of a content-warehouse request. Orphan (the requester) and OnDequeued (the
 * client) each clear their own share under the request's mutex, and whichever call finds the other
 * share already gone deletes the object. MarkFinished and MarkFailed record the status and then
 * give up the client's share, so the requester can still read the status until it orphans the
 * request.
 */
#include "quillmoor/librarian/warehouse/CContentWarehouseRequest.h"

#include "krcommon/AddressForLog.h"
#include "quillmoor/QuillmoorLog.h"

#include <cinttypes>
#include <cstdint>

// The address tells a request's life apart in the log when several are in flight.
CContentWarehouseRequest::CContentWarehouseRequest()
{
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Created request " KR_ADDRESS_FORMAT, AddressForLog(this));
}

CContentWarehouseRequest::~CContentWarehouseRequest()
{
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Destroying request " KR_ADDRESS_FORMAT, AddressForLog(this));
}

bool CContentWarehouseRequest::IsOrphaned() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bIsOrphaned;
}

// The delete happens only after the lock is released, because deleting destroys that mutex. A
// second call is logged and ignored.
void CContentWarehouseRequest::Orphan()
{
    bool bWasQueued = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (KR_IS_FALSE(!m_bIsOrphaned))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "A request can only be orphaned once.");
            return;
        }
        m_bIsOrphaned = true;
        bWasQueued = m_bIsQueued;
    }
    if (!bWasQueued)
        delete this;
}

void CContentWarehouseRequest::OnDequeued()
{
    bool bWasOrphaned = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (KR_IS_FALSE(m_bIsQueued))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "A request can only be dequeued once.");
            return;
        }
        m_bIsQueued = false;
        bWasOrphaned = m_bIsOrphaned;
    }
    if (bWasOrphaned)
        delete this;
}

// The status is stored first because OnDequeued may delete this object.
void CContentWarehouseRequest::MarkFinished()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nStatus = STATUS_FINISHED;
    }
    OnDequeued();
}

void CContentWarehouseRequest::MarkFailed()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nStatus = STATUS_FAILED;
    }
    OnDequeued();
}
