#pragma once
// A reader/writer lock shared by every process of the user under the name of a file: a read
// semaphore of MAX_READ_COUNT slots and a write semaphore of one. A reader holds one read
// slot; a writer holds the write slot and every read slot. Attempts never wait for another
// writer; a writer waits up to 1000 ms for each read slot a reader holds.

#include "krcommon/CKRString.h"
#include "quillmoor/services/LockAttemptResult.h"
#include "quillmoor/platform/FlockSemaphore.h"

class CReaderWriterLock
{
public:
    static constexpr int MAX_READ_COUNT = 32;

    explicit CReaderWriterLock(const CKRString& strPath);
    // Gives back whatever is held.
    ~CReaderWriterLock();
    CReaderWriterLock(const CReaderWriterLock&) = delete;
    CReaderWriterLock& operator=(const CReaderWriterLock&) = delete;

    LockAttemptResult AcquireReadLock();
    bool ReleaseReadLock();
    // From nothing or from a read lock, which then becomes part of the write lock.
    LockAttemptResult AcquireWriteLock();
    bool ReleaseWriteLock();

    bool HasReadLock() const { return m_bHasReadLock; }
    bool HasWriteLock() const { return m_bHasWriteLock; }

private:
    bool HasBothSemaphores() const;

    SemaphoreHandle m_hReadSemaphore;
    SemaphoreHandle m_hWriteSemaphore;
    bool m_bHasReadLock = false;
    bool m_bHasWriteLock = false;
    int m_nReadSemaphoreCount = 0;
    int m_nWriteSemaphoreCount = 0;
};
