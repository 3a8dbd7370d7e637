/*
 * Implements the named mutex as a one-slot semaphore. Lock and TryLock take the slot and set
 * m_bIsLocked; Unlock gives the slot back. The object is not reentrant, and its destructor
 * releases a slot it still holds.
 */
#include "quillmoor/services/CNamedMutex.h"

#include "quillmoor/QuillmoorLog.h"

#include <algorithm>

CNamedMutex::CNamedMutex(const CKRString& strName) : m_strName(strName)
{
    CKRString strSemaphoreName = strName;
    // Each backslash becomes "-"; for example, the name "a\b" turns into the semaphore name
    // "Global\a-b".
    std::replace(strSemaphoreName.begin(), strSemaphoreName.end(), '\\', '-');
    m_pvMutex = CFlockSemaphore::Create("Global\\" + strSemaphoreName, 1);
    (void)KR_CREATION_FAILED(m_pvMutex);
}

CNamedMutex::~CNamedMutex()
{
    (void)KR_CALL_FAILED(Unlock());
}

bool CNamedMutex::Lock()
{
    // Calling Lock while this object already holds the slot is refused instead of waiting on
    // itself.
    if (KR_IS_NULL(m_pvMutex) || KR_IS_FALSE(!IsLocked()))
        return false;
    const int nResult = m_pvMutex->Wait(-1);
    if (nResult != SEMAPHORE_TAKEN)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "WaitForSingleObject returned unexpected result %d", nResult);
        return false;
    }
    m_bIsLocked = true;
    return true;
}

LockAttemptResult CNamedMutex::TryLock()
{
    if (KR_IS_NULL(m_pvMutex) || KR_IS_FALSE(!IsLocked()))
        return LOCK_ATTEMPT_ERROR;
    // A wait of 0 returns at once, answering busy when another holder has the slot.
    const int nResult = m_pvMutex->Wait(0);
    if (nResult == SEMAPHORE_TAKEN)
    {
        m_bIsLocked = true;
        return LOCK_ATTEMPT_LOCKED;
    }
    if (nResult == SEMAPHORE_TIMEOUT)
        return LOCK_ATTEMPT_BUSY;
    KR_LOG(QUILLMOOR, LVL_ERROR, "WaitForSingleObject returned unexpected result %d", nResult);
    return LOCK_ATTEMPT_ERROR;
}

bool CNamedMutex::Unlock()
{
    if (!IsLocked())
        return true;
    if (!KR_IS_NULL(m_pvMutex))
        (void)KR_CALL_FAILED(ReleaseSemaphore(m_pvMutex, 1, 0));
    // The flag is cleared even when there is no semaphore, so the object never reports a lock it
    // cannot hold.
    m_bIsLocked = false;
    return true;
}
