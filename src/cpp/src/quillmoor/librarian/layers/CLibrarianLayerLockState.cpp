/*
 * Grants or refuses layer locks of four types on one installed layer. AcquireLock hands a lock to
 * the acquire method of its type. A WRITE is refused by any WRITE, READ or PLAY lock and revokes
 * every REVOKABLE one; READ, PLAY and REVOKABLE are refused only by a WRITE. A granted lock is
 * told through HandleLock and listed by raw pointer; a refused one is told through HandleNoLock
 * with the blocking type, and neither waits.
 */
#include "quillmoor/librarian/layers/CLibrarianLayerLockState.h"

#include "krcommon/AddressForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/model/CLayer.h"

#include <cinttypes>
#include <cstdint>
#include <new>
#include <vector>

std::shared_ptr<CLibrarianLayerLockState> CLibrarianLayerLockState::Create(const std::shared_ptr<CLayer>& spLayer)
{
    if (KR_HANDED_IN_NULL(spLayer))
        return nullptr;
    return std::shared_ptr<CLibrarianLayerLockState>(new CLibrarianLayerLockState(spLayer));
}

bool CLibrarianLayerLockState::AcquireLock(CLibrarianLayerLock* pLock)
{
    if (KR_HANDED_IN_NULL(pLock))
        return false;
    // A lock already granted cannot be acquired again; NOLOCK and FAILED locks may ask.
    if (KR_IS_FALSE(pLock->GetLockResult() != LOCK_RESULT_LOCKED))
        return false;
    switch (pLock->GetLockType())
    {
    case LAYER_LOCK_TYPE_WRITE: return AcquireWriteLock(pLock);
    case LAYER_LOCK_TYPE_READ: return AcquireReadLock(pLock);
    case LAYER_LOCK_TYPE_PLAY: return AcquirePlayLock(pLock);
    case LAYER_LOCK_TYPE_REVOKABLE: return AcquireRevokableLock(pLock);
    default: break;
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Invalid layer lock type %d", static_cast<int>(pLock->GetLockType()));
    return false;
}

bool CLibrarianLayerLockState::AcquireWriteLock(CLibrarianLayerLock* pLock)
{
    if (!CheckRequest(pLock) || KR_IS_FALSE(pLock->GetLockType() == LAYER_LOCK_TYPE_WRITE))
        return false;
    // The blockers are checked in this order, so with both READ and PLAY locks held a WRITE is
    // reported blocked by READ. A refusal returns true unless HandleNoLock fails.
    if (m_pWriteLock)
        return !KR_CALL_FAILED(pLock->HandleNoLock(LAYER_LOCK_TYPE_WRITE));
    if (!m_setReadLocks.empty())
        return !KR_CALL_FAILED(pLock->HandleNoLock(LAYER_LOCK_TYPE_READ));
    if (!m_setPlayLocks.empty())
        return !KR_CALL_FAILED(pLock->HandleNoLock(LAYER_LOCK_TYPE_PLAY));
    // A revoked lock's set lets go of all its locks, which may drop the last other hold on us.
    const std::shared_ptr<CLibrarianLayerLockState> spKeepAlive = GetSharedThis();
    if (!RevokeRevokableLocks())
        return false;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "0x%016" PRIXPTR " Acquired Write Lock on %s", AddressForLog(pLock),
           m_spLayer->GetHash().c_str());
    // m_pWriteLock is set only once the lock has accepted, so a failed HandleLock leaves no write
    // lock listed.
    if (KR_CALL_FAILED(pLock->HandleLock(GetSharedThis())))
        return false;
    m_pWriteLock = pLock;
    return true;
}

bool CLibrarianLayerLockState::RevokeRevokableLocks()
{
    // Revoking one lock makes its set release its other locks, which may include another lock
    // on this layer that then leaves the list: walk a copy and skip what is no longer listed.
    const std::vector<CLibrarianLayerLock*> vecRevokable(m_setRevokableLocks.begin(), m_setRevokableLocks.end());
    for (CLibrarianLayerLock* pRevokableLock : vecRevokable)
    {
        // A null entry stops the walk with false, leaving the remaining REVOKABLE locks listed and
        // the WRITE not granted.
        if (KR_IS_NULL(pRevokableLock))
            return false;
        // Erasing before RevokeLock keeps the list free of a lock that may be destroyed during the
        // call. A count of 0 means an earlier revocation's set already released it.
        if (m_setRevokableLocks.erase(pRevokableLock) == 0)
            continue;
        KR_LOG(QUILLMOOR, LVL_INFO, "0x%016" PRIXPTR " Revoking Revokable Lock on %s", AddressForLog(pRevokableLock),
               m_spLayer->GetHash().c_str());
        if (KR_CALL_FAILED(pRevokableLock->RevokeLock()))
            return false;
    }
    return true;
}

bool CLibrarianLayerLockState::CheckRequest(const CLibrarianLayerLock* pLock) const
{
    if (KR_IS_NULL(m_spLayer))
        return false;
    if (KR_HANDED_IN_NULL(pLock))
        return false;
    return true;
}

bool CLibrarianLayerLockState::GrantSharedLock(CLibrarianLayerLock* pLock, const char* szLockName, LockSet& rSetLocks)
{
    // A READ, PLAY or REVOKABLE lock is granted alongside any number of the others; only a WRITE
    // refuses it.
    if (m_pWriteLock)
        return !KR_CALL_FAILED(pLock->HandleNoLock(LAYER_LOCK_TYPE_WRITE));
    KR_LOG(QUILLMOOR, LVL_DEBUG, "0x%016" PRIXPTR " Acquired %s Lock on %s", AddressForLog(pLock), szLockName,
           m_spLayer->GetHash().c_str());
    if (KR_CALL_FAILED(pLock->HandleLock(GetSharedThis())))
        return false;
    rSetLocks.insert(pLock);
    return true;
}

bool CLibrarianLayerLockState::AcquireReadLock(CLibrarianLayerLock* pLock)
{
    if (!CheckRequest(pLock) || KR_IS_FALSE(pLock->GetLockType() == LAYER_LOCK_TYPE_READ))
        return false;
    return GrantSharedLock(pLock, "Read", m_setReadLocks);
}

bool CLibrarianLayerLockState::AcquirePlayLock(CLibrarianLayerLock* pLock)
{
    if (!CheckRequest(pLock) || KR_IS_FALSE(pLock->GetLockType() == LAYER_LOCK_TYPE_PLAY))
        return false;
    return GrantSharedLock(pLock, "Play", m_setPlayLocks);
}

bool CLibrarianLayerLockState::AcquireRevokableLock(CLibrarianLayerLock* pLock)
{
    if (!CheckRequest(pLock) || KR_IS_FALSE(pLock->GetLockType() == LAYER_LOCK_TYPE_REVOKABLE))
        return false;
    return GrantSharedLock(pLock, "Revokable", m_setRevokableLocks);
}

// Reports a lock of that type held by any plan; an unknown type logs an error and gives false.
bool CLibrarianLayerLockState::HasLock(LayerLockType eLockType) const
{
    switch (eLockType)
    {
    case LAYER_LOCK_TYPE_WRITE: return m_pWriteLock != nullptr;
    case LAYER_LOCK_TYPE_READ: return !m_setReadLocks.empty();
    case LAYER_LOCK_TYPE_PLAY: return !m_setPlayLocks.empty();
    case LAYER_LOCK_TYPE_REVOKABLE: return !m_setRevokableLocks.empty();
    default: break;
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Invalid layer lock type %d", static_cast<int>(eLockType));
    return false;
}
