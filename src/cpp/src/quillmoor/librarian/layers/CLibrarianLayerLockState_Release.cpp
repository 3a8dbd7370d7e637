/*
 * Takes locks off a lock state's lists and upgrades a granted REVOKABLE lock to READ or WRITE.
 * ReleaseLock unlists the lock and then resets it, dropping its hold on the lock state.
 * ReleaseLockNoReset only unlists it and leaves the lock LOCKED, which UpgradeLock needs. Each
 * per-type release checks the lock's type, and that it is listed, before changing anything.
 */
#include "quillmoor/librarian/layers/CLibrarianLayerLockState.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/model/CLayer.h"

#include <cinttypes>
#include <cstdint>

bool CLibrarianLayerLockState::ReleaseLock(CLibrarianLayerLock* pLock)
{
    if (KR_HANDED_IN_NULL(pLock))
        return false;
    if (KR_IS_FALSE(pLock->IsLocked()))
        return false;
    if (KR_CALL_FAILED(ReleaseLockNoReset(pLock)))
        return false;
    // The reset drops the lock's hold on this lock state, possibly its last. A failure is only
    // logged, as the lock is already unlisted.
    KR_CALL_FAILED(pLock->ResetLockResult());
    return true;
}

bool CLibrarianLayerLockState::ReleaseLockNoReset(CLibrarianLayerLock* pLock)
{
    if (KR_HANDED_IN_NULL(pLock))
        return false;
    // Only a granted lock is listed, so anything else is refused before the type dispatch.
    if (KR_IS_FALSE(pLock->IsLocked()))
        return false;
    switch (pLock->GetLockType())
    {
    case LAYER_LOCK_TYPE_WRITE: return ReleaseWriteLock(pLock);
    case LAYER_LOCK_TYPE_READ: return ReleaseReadLock(pLock);
    case LAYER_LOCK_TYPE_PLAY: return ReleasePlayLock(pLock);
    case LAYER_LOCK_TYPE_REVOKABLE: return ReleaseRevokableLock(pLock);
    default: break;
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Invalid layer lock type %d", static_cast<int>(pLock->GetLockType()));
    return false;
}

bool CLibrarianLayerLockState::ReleaseWriteLock(CLibrarianLayerLock* pLock)
{
    if (!CheckRequest(pLock) || KR_IS_FALSE(pLock->GetLockType() == LAYER_LOCK_TYPE_WRITE))
        return false;
    // A WRITE lock other than the one held is refused, and the held one stays.
    if (KR_IS_FALSE(m_pWriteLock == pLock))
        return false;
    m_pWriteLock = nullptr;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "0x%016" PRIXPTR " Releasing Write Lock on %s",
           reinterpret_cast<std::uintptr_t>(pLock), m_spLayer->GetHash().c_str());
    return true;
}

bool CLibrarianLayerLockState::UnlistSharedLock(CLibrarianLayerLock* pLock, const char* szLockName, LockSet& rSetLocks)
{
    rSetLocks.erase(pLock);
    KR_LOG(QUILLMOOR, LVL_DEBUG, "0x%016" PRIXPTR " Releasing %s Lock on %s", reinterpret_cast<std::uintptr_t>(pLock),
           szLockName, m_spLayer->GetHash().c_str());
    return true;
}

bool CLibrarianLayerLockState::ReleaseReadLock(CLibrarianLayerLock* pLock)
{
    if (!CheckRequest(pLock) || KR_IS_FALSE(pLock->GetLockType() == LAYER_LOCK_TYPE_READ))
        return false;
    const auto itLock = m_setReadLocks.find(pLock);
    if (KR_IS_FALSE(itLock != m_setReadLocks.end()))
        return false;
    return UnlistSharedLock(pLock, "Read", m_setReadLocks);
}

bool CLibrarianLayerLockState::ReleasePlayLock(CLibrarianLayerLock* pLock)
{
    if (!CheckRequest(pLock) || KR_IS_FALSE(pLock->GetLockType() == LAYER_LOCK_TYPE_PLAY))
        return false;
    const auto itLock = m_setPlayLocks.find(pLock);
    if (KR_IS_FALSE(itLock != m_setPlayLocks.end()))
        return false;
    return UnlistSharedLock(pLock, "Play", m_setPlayLocks);
}

bool CLibrarianLayerLockState::ReleaseRevokableLock(CLibrarianLayerLock* pLock)
{
    if (!CheckRequest(pLock) || KR_IS_FALSE(pLock->GetLockType() == LAYER_LOCK_TYPE_REVOKABLE))
        return false;
    const auto itLock = m_setRevokableLocks.find(pLock);
    if (KR_IS_FALSE(itLock != m_setRevokableLocks.end()))
        return false;
    return UnlistSharedLock(pLock, "Revokable", m_setRevokableLocks);
}

bool CLibrarianLayerLockState::UpgradeLock(CLibrarianLayerLock* pLock, LayerLockType eNewLockType)
{
    if (KR_HANDED_IN_NULL(pLock))
        return false;
    if (KR_IS_FALSE(pLock->IsLocked()))
        return false;
    if (KR_IS_FALSE(pLock->GetLockType() == LAYER_LOCK_TYPE_REVOKABLE))
        return false;
    if (KR_IS_FALSE(eNewLockType == LAYER_LOCK_TYPE_READ || eNewLockType == LAYER_LOCK_TYPE_WRITE))
        return false;
    // The lock must be listed as REVOKABLE, not just typed so. One already revoked by a WRITE has
    // left the list and cannot upgrade.
    if (KR_IS_FALSE(m_setRevokableLocks.find(pLock) != m_setRevokableLocks.end()))
        return false;
    // Unlisted first, so that a WRITE upgrade never revokes the lock being upgraded.
    if (KR_CALL_FAILED(ReleaseLockNoReset(pLock)))
        return false;
    // UpdateLockType needs the result still LOCKED, which ReleaseLockNoReset kept, and then sets
    // the NOLOCK that AcquireLock needs. Example: REVOKABLE to WRITE while another plan holds a
    // READ. The lock is unlisted and set NOLOCK, then refused by READ, and true is returned.
    if (KR_CALL_FAILED(pLock->UpdateLockType(eNewLockType)))
    {
        // A failed step marks the lock FAILED, already off the REVOKABLE list.
        KR_CALL_FAILED(pLock->HandleFailed());
        return false;
    }
    if (KR_CALL_FAILED(AcquireLock(pLock)))
    {
        KR_CALL_FAILED(pLock->HandleFailed());
        return false;
    }
    return true;
}
