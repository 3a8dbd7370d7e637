#pragma once
// A mutual-exclusion lock shared by every process of the user (and by every object of one
// process) under one name: a semaphore of one slot named "Global\" followed by the name with
// each "\" made "-".

#include "krcommon/CKRString.h"
#include "quillmoor/services/LockAttemptResult.h"
#include "quillmoor/platform/FlockSemaphore.h"

class CNamedMutex
{
public:
    explicit CNamedMutex(const CKRString& strName);
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    // Waits without limit; refused when this object holds the lock already.
    bool Lock();
    // Never waits for another holder.
    LockAttemptResult TryLock();
    // True, doing nothing, when not held.
    bool Unlock();
    bool IsLocked() const { return m_bIsLocked; }
    const CKRString& GetName() const { return m_strName; }

private:
    CKRString m_strName;
    SemaphoreHandle m_pvMutex;
    bool m_bIsLocked = false;
};
