/*
 * Logs each operation's lifecycle and decides which side deletes it. Both Release and
 * NotifyRemovedFromQueue take the process-wide mutex, set their own flag, and delete the object
 * only when the other side has already let go. Because the mutex is static and outside the object,
 * the lock guard can still unlock it after delete this.
 */
#include "quillmoor/services/CQuillmoorOperation.h"

#include "quillmoor/QuillmoorLog.h"

#include <cinttypes>

namespace {

std::uintptr_t Address(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

} // namespace

CQuillmoorOperation::CQuillmoorOperation()
{
    // The address is printed as 16 hex digits; for example, 0x7f10 prints as 0x0000000000007F10.
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Created operation 0x%016" PRIXPTR, Address(this));
}

CQuillmoorOperation::~CQuillmoorOperation()
{
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Destroying operation 0x%016" PRIXPTR, Address(this));
}

void CQuillmoorOperation::MarkFinished()
{
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Finished in 0x%016" PRIXPTR, Address(this));
    m_eStatus = OPER_STATUS_FINISHED;
}

void CQuillmoorOperation::MarkFailed()
{
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Failed in 0x%016" PRIXPTR, Address(this));
    m_eStatus = OPER_STATUS_FAILED;
}

bool CQuillmoorOperation::NotifyAddedToQueue()
{
    // No lock: the operation is not shared with a queue yet.
    if (KR_IS_FALSE(!m_bIsInQueue))
        return false;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Notified added to queue: 0x%016" PRIXPTR, Address(this));
    m_bIsInQueue = true;
    return true;
}

bool CQuillmoorOperation::NotifyRemovedFromQueue()
{
    // The recursive mutex lets a thread that already holds it call Release or
    // NotifyRemovedFromQueue without deadlocking.
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    if (KR_IS_FALSE(m_bIsInQueue))
        return false;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Notified removed from queue: 0x%016" PRIXPTR, Address(this));
    m_bIsInQueue = false;
    if (m_bReleased)
    {
        KR_LOG(QUILLMOOR, LVL_DEBUG, "No longer in queue and previously released.  Deleting 0x%016" PRIXPTR,
               Address(this));
        // The owner has already released the object, so the queue's share is the last one. The
        // object must not be touched after this point.
        delete this;
    }
    return true;
}

void CQuillmoorOperation::Release()
{
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Releasing 0x%016" PRIXPTR, Address(this));
    // The flag is set before the check, so if a queue still holds the operation, its later
    // NotifyRemovedFromQueue finds it released and deletes it.
    m_bReleased = true;
    if (!m_bIsInQueue)
    {
        KR_LOG(QUILLMOOR, LVL_DEBUG, "Releasing and not in queue.  Deleting 0x%016" PRIXPTR, Address(this));
        delete this;
    }
}

std::recursive_mutex& CQuillmoorOperation::GetMutex()
{
    // Never destroyed, so operations released during process exit still find it.
    static std::recursive_mutex* const s_pMutex = new std::recursive_mutex;
    return *s_pMutex;
}
