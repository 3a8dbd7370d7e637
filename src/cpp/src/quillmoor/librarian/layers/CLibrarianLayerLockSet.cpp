/*
 * Keeps a plan's granted layer locks, keyed by layer hash. When any lock is refused, fails or is
 * revoked, the whole set moves to NOLOCK or FAILED and releases every lock it holds. The set
 * starts LOCKED and accepts locks only while it stays so; each lock added learns of the set, and
 * ReleaseAllLocks tells each one it has left before dropping it.
 */
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockState.h"
#include "quillmoor/model/CLayer.h"

#include <utility>

CLibrarianLayerLockSet::~CLibrarianLayerLockSet()
{
    // Each lock held nowhere else then releases itself from its lock state.
    KR_CALL_FAILED(ReleaseAllLocks());
}

bool CLibrarianLayerLockSet::AddLock(const std::shared_ptr<CLibrarianLayerLock>& spLayerLock)
{
    if (KR_HANDED_IN_NULL(spLayerLock))
        return false;
    if (KR_IS_FALSE(spLayerLock->IsLocked()))
        return false;
    if (KR_IS_FALSE(IsLocked()))
        return false;
    const std::shared_ptr<CLayer>& spExternalLayer = spLayerLock->GetExternalLayer();
    if (KR_IS_NULL(spExternalLayer))
        return false;
    const CKRString& rStrHash = spExternalLayer->GetHash();
    // A second lock on a layer with the same hash is refused and not added.
    if (KR_IS_FALSE(m_mapLayerLocks.find(rStrHash) == m_mapLayerLocks.end()))
        return false;
    // The lock must accept the set before it is listed, so a lock already in another set stays out
    // of this one.
    if (KR_CALL_FAILED(spLayerLock->OnAddedToSet(this)))
        return false;
    m_mapLayerLocks.emplace(rStrHash, spLayerLock);
    return true;
}

bool CLibrarianLayerLockSet::AddBlockedByLock(LayerLockType eLockType)
{
    m_eResult = LOCK_RESULT_NOLOCK;
    KR_CALL_FAILED(ReleaseAllLocks());
    // The types gather in a set, so repeated refusals by the same type are recorded once.
    m_setBlockedByLocks.insert(eLockType);
    return true;
}

bool CLibrarianLayerLockSet::HandleFailed()
{
    m_eResult = LOCK_RESULT_FAILED;
    KR_CALL_FAILED(ReleaseAllLocks());
    return true;
}

bool CLibrarianLayerLockSet::ReleaseAllLocks()
{
    for (const auto& [rStrHash, spLock] : m_mapLayerLocks)
    {
        if (KR_IS_NULL(spLock))
            continue;
        KR_CALL_FAILED(spLock->OnRemovedFromSet(this));
    }
    // Dropping a lock may release it from its lock state and, through a revocation there, reach
    // back here: the map is emptied before any lock goes.
    LayerLockMap mapReleased;
    mapReleased.swap(m_mapLayerLocks);
    mapReleased.clear();
    return true;
}

bool CLibrarianLayerLockSet::IsAnyLayerBeingRead() const
{
    for (const auto& [rStrHash, spLock] : m_mapLayerLocks)
    {
        const std::shared_ptr<CLibrarianLayerLockState>& spLockState = spLock ? spLock->GetLockState() : nullptr;
        if (spLockState && spLockState->IsBeingRead())
            return true;
    }
    return false;
}

bool CLibrarianLayerLockSet::RevokeLock()
{
    // Only a REVOKABLE set that is still LOCKED gives its layers up; a set already released by an
    // earlier revocation refuses.
    if (KR_IS_FALSE(m_eLockType == LAYER_LOCK_TYPE_REVOKABLE))
        return false;
    if (KR_IS_FALSE(m_eResult == LOCK_RESULT_LOCKED))
        return false;
    if (KR_CALL_FAILED(AddBlockedByLock(LAYER_LOCK_TYPE_WRITE)))
        return false;
    return true;
}

bool CLibrarianLayerLockSet::IsAnyLayerBeingPlayed() const
{
    for (const auto& [rStrHash, spLock] : m_mapLayerLocks)
    {
        if (KR_IS_NULL(spLock))
            continue;
        if (spLock->IsLayerBeingPlayed())
            return true;
    }
    return false;
}
