/*
 * Attaches layer diffs to the set's granted locks by the hash of each diff's layer, reads them
 * back, checks that a product is fully covered and sums the diffs' costs. Each lookup goes through
 * FindLockedLayerLock and is refused while the set is not LOCKED.
 */
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/protocol/CChangeCost.h"

std::shared_ptr<CLibrarianLayerLock> CLibrarianLayerLockSet::FindLockedLayerLock(const CKRString& strHash) const
{
    const auto itLock = m_mapLayerLocks.find(strHash);
    if (itLock == m_mapLayerLocks.end())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Layer is not locked.  hash=%s", strHash.c_str());
        return nullptr;
    }
    const std::shared_ptr<CLibrarianLayerLock>& spLayerLock = itLock->second;
    if (KR_IS_NULL(spLayerLock))
        return nullptr;
    // A listed lock that is not granted counts as absent.
    if (KR_IS_FALSE(spLayerLock->IsLocked()))
        return nullptr;
    return spLayerLock;
}

std::shared_ptr<CLayerDiff> CLibrarianLayerLockSet::GetLayerDiff(const CKRString& strHash) const
{
    if (KR_IS_FALSE(m_eResult == LOCK_RESULT_LOCKED))
        return nullptr;
    const std::shared_ptr<CLibrarianLayerLock> spLayerLock = FindLockedLayerLock(strHash);
    if (!spLayerLock)
        return nullptr;
    return spLayerLock->GetLayerDiff();
}

bool CLibrarianLayerLockSet::ContainsAllLayerDiffs(const std::shared_ptr<CProduct>& spProduct) const
{
    if (!IsLocked())
        return false;
    if (KR_HANDED_IN_NULL(spProduct))
        return false;
    // An empty product gives true. A null layer, or a layer without a diff, gives false at once.
    for (const auto& [rStrHash, spLayer] : spProduct->GetLayers())
    {
        if (KR_IS_NULL(spLayer))
            return false;
        if (!GetLayerDiff(spLayer->GetHash()))
            return false;
    }
    return true;
}

bool CLibrarianLayerLockSet::ClearLayerDiffs()
{
    // Stops at the first null lock or failed clear, so locks not yet reached keep their diffs;
    // ClearLayerDiff itself always succeeds.
    for (const auto& [rStrHash, spLock] : m_mapLayerLocks)
    {
        if (KR_IS_NULL(spLock))
            return false;
        if (KR_CALL_FAILED(spLock->ClearLayerDiff()))
            return false;
    }
    return true;
}

bool CLibrarianLayerLockSet::AddLayerDiff(const std::shared_ptr<CLayerDiff>& spLayerDiff)
{
    if (KR_HANDED_IN_NULL(spLayerDiff))
        return false;
    if (KR_IS_FALSE(m_eResult == LOCK_RESULT_LOCKED))
        return false;
    const std::shared_ptr<CLayer>& spLayer = spLayerDiff->GetLayer();
    if (KR_IS_NULL(spLayer))
        return false;
    // The lock is found by the diff's own layer hash, so a diff of a layer outside the set is
    // refused.
    const std::shared_ptr<CLibrarianLayerLock> spLayerLock = FindLockedLayerLock(spLayer->GetHash());
    if (!spLayerLock)
        return false;
    if (KR_CALL_FAILED(spLayerLock->SetLayerDiff(spLayerDiff)))
        return false;
    return true;
}

bool CLibrarianLayerLockSet::ComputeChangeCost(CChangeCost& rObjChangeCost) const
{
    if (KR_IS_FALSE(m_eResult == LOCK_RESULT_LOCKED))
        return false;
    // Locks without a diff add nothing, so a set with no diffs yields a default-constructed cost.
    CChangeCost objChangeCost;
    for (const auto& [rStrHash, spLock] : m_mapLayerLocks)
    {
        if (KR_IS_NULL(spLock))
            continue;
        const std::shared_ptr<CLayerDiff>& spLayerDiff = spLock->GetLayerDiff();
        if (!spLayerDiff)
            continue;
        if (KR_CALL_FAILED(objChangeCost.IncChangeCost(spLayerDiff)))
            return false;
    }
    rObjChangeCost = objChangeCost;
    return true;
}
