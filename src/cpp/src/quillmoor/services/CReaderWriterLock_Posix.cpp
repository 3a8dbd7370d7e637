/*
 * Implements the cross-process reader/writer lock on two named semaphores derived from the file
 * path. Every method keeps the flags and counts in step. A read lock is m_bHasReadLock with one
 * read slot counted; a write lock is m_bHasWriteLock with the single write slot and all
 * MAX_READ_COUNT read slots counted. The write slot is only ever tried without waiting, while read
 * slots may be waited for by a writer. A failed write attempt gives back exactly what it took. The
 * destructor releases a held lock, then any slots still counted, and then closes the handles.
 */
#include "quillmoor/services/CReaderWriterLock.h"

#include "quillmoor/QuillmoorLog.h"

#include <algorithm>

namespace {

// This is a per-slot wait, so a writer facing slow readers may wait up to 32 × 1000 ms = 32 s in
// the worst case.
constexpr int READ_SLOT_WAIT_MS = 1000;

// "Global\" and the text with every "\" made "/".
CKRString SemaphoreName(const char* szKind, const CKRString& strPath)
{
    // With kind "K" and path "C:\a\b", the name is "Global\K-C:/a/b". The same path yields the
    // same names in every process, which is what lets the processes share the lock.
    CKRString strText = CKRString(szKind) + "-" + strPath;
    std::replace(strText.begin(), strText.end(), '\\', '/');
    return "Global\\" + strText;
}

} // namespace

CReaderWriterLock::CReaderWriterLock(const CKRString& strPath)
{
    m_hReadSemaphore = CFlockSemaphore::Create(SemaphoreName("QuillmoorProductFileReadSemaphore", strPath), MAX_READ_COUNT);
    // Without the read semaphore, the write semaphore is never created. HasBothSemaphores then
    // refuses every acquire and release.
    if (KR_CREATION_FAILED(m_hReadSemaphore))
        return;
    m_hWriteSemaphore = CFlockSemaphore::Create(SemaphoreName("QuillmoorProductFileWriteSemaphore", strPath), 1);
    (void)KR_CREATION_FAILED(m_hWriteSemaphore);
}

CReaderWriterLock::~CReaderWriterLock()
{
    if (m_bHasReadLock)
        (void)KR_CALL_FAILED(ReleaseReadLock());
    if (m_bHasWriteLock)
        (void)KR_CALL_FAILED(ReleaseWriteLock());
    if (m_hReadSemaphore)
    {
        // Slots still counted after the lock releases, if any, are given back before the handle is
        // closed.
        if (m_nReadSemaphoreCount > 0)
            (void)KR_CALL_FAILED(ReleaseSemaphore(m_hReadSemaphore, m_nReadSemaphoreCount, 0));
        m_nReadSemaphoreCount = 0;
        (void)KR_CALL_FAILED(CloseHandle(m_hReadSemaphore));
    }
    if (m_hWriteSemaphore)
    {
        if (m_nWriteSemaphoreCount > 0)
            (void)KR_CALL_FAILED(ReleaseSemaphore(m_hWriteSemaphore, m_nWriteSemaphoreCount, 0));
        m_nWriteSemaphoreCount = 0;
        (void)KR_CALL_FAILED(CloseHandle(m_hWriteSemaphore));
    }
}

bool CReaderWriterLock::HasBothSemaphores() const
{
    return !KR_IS_NULL(m_hReadSemaphore) && !KR_IS_NULL(m_hWriteSemaphore);
}

LockAttemptResult CReaderWriterLock::AcquireReadLock()
{
    // A read lock is taken only from nothing: holding either lock, or any counted slot, is an
    // error.
    if (!HasBothSemaphores() || KR_IS_FALSE(!m_bHasReadLock) || KR_IS_FALSE(!m_bHasWriteLock) ||
        KR_IS_FALSE(m_nReadSemaphoreCount == 0) || KR_IS_FALSE(m_nWriteSemaphoreCount == 0))
        return LOCK_ATTEMPT_ERROR;
    // Only the read slots are tried: a reader is kept out while a writer holds them all.
    const int nResult = m_hReadSemaphore->Wait(0);
    // SEMAPHORE_TIMEOUT means no read slot was free, for example because a writer holds all 32 or
    // 32 readers are present; this is reported as busy. Any other result is an error.
    if (nResult == SEMAPHORE_TAKEN)
    {
        m_nReadSemaphoreCount = 1;
        m_bHasReadLock = true;
        return LOCK_ATTEMPT_LOCKED;
    }
    if (nResult == SEMAPHORE_TIMEOUT)
        return LOCK_ATTEMPT_BUSY;
    KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to lock a read semaphore");
    return LOCK_ATTEMPT_ERROR;
}

bool CReaderWriterLock::ReleaseReadLock()
{
    if (!HasBothSemaphores() || KR_IS_FALSE(m_bHasReadLock) || KR_IS_FALSE(m_nReadSemaphoreCount == 1))
        return false;
    (void)KR_CALL_FAILED(ReleaseSemaphore(m_hReadSemaphore, 1, 0));
    m_nReadSemaphoreCount = 0;
    m_bHasReadLock = false;
    return true;
}

LockAttemptResult CReaderWriterLock::AcquireWriteLock()
{
    if (!HasBothSemaphores() || KR_IS_FALSE(!m_bHasWriteLock))
        return LOCK_ATTEMPT_ERROR;
    // With a read lock, one slot is already counted, so 31 more are needed to upgrade.
    int nReadSlotsNeeded = MAX_READ_COUNT;
    if (m_bHasReadLock)
    {
        if (KR_IS_FALSE(m_nReadSemaphoreCount == 1))
            return LOCK_ATTEMPT_ERROR;
        nReadSlotsNeeded = MAX_READ_COUNT - 1;
    }
    else if (KR_IS_FALSE(m_nReadSemaphoreCount == 0) || KR_IS_FALSE(m_nWriteSemaphoreCount == 0))
        return LOCK_ATTEMPT_ERROR;

    // Because the write slot is never waited for, a second writer gets busy at once and two
    // writers never wait on each other.
    const int nWriteResult = m_hWriteSemaphore->Wait(0);
    if (nWriteResult == SEMAPHORE_TIMEOUT)
        return LOCK_ATTEMPT_BUSY;
    if (nWriteResult != SEMAPHORE_TAKEN)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to lock the write semaphore");
        return LOCK_ATTEMPT_ERROR;
    }
    m_nWriteSemaphoreCount = 1;

    // The baseline lets a failure give back only this attempt's slots. For example, an upgrade
    // from 1 slot that took 10 more releases those 10 and returns the count to 1.
    const int nReadSemaphoreCount = m_nReadSemaphoreCount;
    for (int i = 0; i < nReadSlotsNeeded; ++i)
    {
        if (m_hReadSemaphore->Wait(READ_SLOT_WAIT_MS) == SEMAPHORE_TAKEN)
        {
            ++m_nReadSemaphoreCount;
            continue;
        }
        // A reader kept its slot too long: give back what this attempt took, keep a read lock.
        int nPreviousValue = 0;
        if (m_nReadSemaphoreCount > nReadSemaphoreCount)
            (void)KR_CALL_FAILED(ReleaseSemaphore(m_hReadSemaphore, m_nReadSemaphoreCount - nReadSemaphoreCount, &nPreviousValue));
        (void)KR_CALL_FAILED(ReleaseSemaphore(m_hWriteSemaphore, m_nWriteSemaphoreCount, &nPreviousValue));
        m_nReadSemaphoreCount = nReadSemaphoreCount;
        m_nWriteSemaphoreCount = 0;
        return LOCK_ATTEMPT_BUSY;
    }
    // The read slot now counts among the 32, so the read-lock flag is cleared while the slot stays
    // held.
    m_bHasReadLock = false;
    m_bHasWriteLock = true;
    return LOCK_ATTEMPT_LOCKED;
}

bool CReaderWriterLock::ReleaseWriteLock()
{
    // Release requires the full set: the write slot and all 32 read slots.
    if (!HasBothSemaphores() || KR_IS_FALSE(m_bHasWriteLock) || KR_IS_FALSE(m_nWriteSemaphoreCount == 1) ||
        KR_IS_FALSE(m_nReadSemaphoreCount == MAX_READ_COUNT))
        return false;
    (void)KR_CALL_FAILED(ReleaseSemaphore(m_hReadSemaphore, m_nReadSemaphoreCount, 0));
    m_nReadSemaphoreCount = 0;
    (void)KR_CALL_FAILED(ReleaseSemaphore(m_hWriteSemaphore, m_nWriteSemaphoreCount, 0));
    m_nWriteSemaphoreCount = 0;
    m_bHasWriteLock = false;
    return true;
}
