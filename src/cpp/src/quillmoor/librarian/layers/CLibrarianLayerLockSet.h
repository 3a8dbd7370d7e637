#pragma once
// The locks one change plan holds, one per layer of the product it works on, with the layer
// diffs carried on them. Locked while it holds all it asked for; blocked (with the kinds of
// lock that refused it) or failed otherwise, and then it holds nothing. Used on the
// librarian's main thread only.

#include "krcommon/CKRString.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/protocol/CChangePlanStatus.h"

#include <memory>
#include <unordered_map>

class CChangeCost;
class CLayerDiff;
class CProduct;

class CLibrarianLayerLockSet
{
public:
    using LockTypeSet = CChangePlanStatus::LockTypeSet;
    using LayerLockMap = std::unordered_map<CKRString, std::shared_ptr<CLibrarianLayerLock>>;

    explicit CLibrarianLayerLockSet(LayerLockType eLockType) : m_eLockType(eLockType) {}
    ~CLibrarianLayerLockSet();
    CLibrarianLayerLockSet(const CLibrarianLayerLockSet&) = delete;
    CLibrarianLayerLockSet& operator=(const CLibrarianLayerLockSet&) = delete;

    LayerLockType GetLockType() const { return m_eLockType; }
    bool IsLocked() const { return m_eResult == LOCK_RESULT_LOCKED; }
    // A diff under way, of any plan, still reads one of the set's layers.
    bool IsAnyLayerBeingRead() const;
    LOCK_RESULT GetLockResult() const { return m_eResult; }
    const LockTypeSet& GetBlockedByLocks() const { return m_setBlockedByLocks; }
    const LayerLockMap& GetLayerLocks() const { return m_mapLayerLocks; }

    // Adds a granted lock under the hash of the layer it was asked for; one lock per hash.
    bool AddLock(const std::shared_ptr<CLibrarianLayerLock>& spLayerLock);
    // A lock was refused by that kind: the set is blocked and lets go of every lock.
    bool AddBlockedByLock(LayerLockType eLockType);
    bool HandleFailed();
    bool ReleaseAllLocks();
    // A write lock took a layer of this revokable set: the set gives up all its layers.
    bool RevokeLock();
    bool IsAnyLayerBeingPlayed() const;

    // The diff on the lock of that layer hash, possibly empty.
    std::shared_ptr<CLayerDiff> GetLayerDiff(const CKRString& strHash) const;
    // Every layer of the product has a diff in the set; false without a line when not locked.
    bool ContainsAllLayerDiffs(const std::shared_ptr<CProduct>& spProduct) const;
    bool ClearLayerDiffs();
    // Puts the diff on the lock of its layer; refused while that lock carries one.
    bool AddLayerDiff(const std::shared_ptr<CLayerDiff>& spLayerDiff);
    // The sum of the diffs' costs; the cost is left as it was on failure.
    bool ComputeChangeCost(CChangeCost& rObjChangeCost) const;

private:
    // The lock of that layer hash when the set is locked and holds it granted.
    std::shared_ptr<CLibrarianLayerLock> FindLockedLayerLock(const CKRString& strHash) const;

    LayerLockType m_eLockType;
    LOCK_RESULT m_eResult = LOCK_RESULT_LOCKED;
    LockTypeSet m_setBlockedByLocks;
    LayerLockMap m_mapLayerLocks;
};
