/*
 * Runs one background comparison per lock set, one step per pass. Execute checks that the set is
 * locked. It finishes at once when the set already holds every layer diff for the plan's warehouse
 * product. Otherwise StartDiffing queues a CLibrarianOperDiffProductChunks on the plan, and
 * UpdateDiffing polls it until FinishDiffing moves its diffs onto the set. m_pOperDiff keeps the
 * outstanding operation between passes and m_bIsFinished records completion; Reset clears both so
 * the next Execute starts over.
 */
#include "quillmoor/librarian/helpers/CChangePlanHelper_DiffProductChunks.h"

#include "quillmoor/QuillmoorLog.h"
#include "krcommon/AddressForLog.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/layers/CLibrarianOperDiffProductChunks.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CProduct.h"

// After this, Execute either finds the diffs already on the set and finishes, or queues a fresh
// operation.
void CChangePlanHelper_DiffProductChunks::Reset()
{
    m_pOperDiff.Reset();
    m_bIsFinished = false;
}

bool CChangePlanHelper_DiffProductChunks::Execute(CLibrarianChangePlan* pChangePlan,
                                                  const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet,
                                                  bool bHashFiles)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    if (KR_HANDED_IN_NULL(spLayerLockSet))
        return false;
    if (KR_IS_FALSE(spLayerLockSet->IsLocked()))
        return false;
    // A finished helper returns before touching the plan's product, so later passes cost only the
    // checks above.
    if (m_bIsFinished)
        return true;
    const std::shared_ptr<CProduct> spCWProduct = pChangePlan->GetCWProduct();
    if (KR_IS_NULL(spCWProduct))
        return false;
    // When the set already holds diffs for every layer of this product there is nothing to
    // compare, so the helper finishes without queueing an operation.
    if (spLayerLockSet->ContainsAllLayerDiffs(spCWProduct))
    {
        m_bIsFinished = true;
        return true;
    }
    // The operation is created only while none is held; a successful start leaves m_pOperDiff set,
    // so UpdateDiffing polls it in the same pass.
    if (!m_pOperDiff && KR_CALL_FAILED(StartDiffing(pChangePlan, spLayerLockSet, bHashFiles)))
        return false;
    if (KR_CALL_FAILED(UpdateDiffing(pChangePlan, spLayerLockSet)))
        return false;
    return true;
}

bool CChangePlanHelper_DiffProductChunks::StartDiffing(CLibrarianChangePlan* pChangePlan,
                                                       const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet,
                                                       bool bHashFiles)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    if (KR_HANDED_IN_NULL(spLayerLockSet))
        return false;
    // Refuses a second operation while one is outstanding, or after the diff finished; Execute's
    // checks normally keep both from reaching here.
    if (KR_IS_FALSE(m_pOperDiff == 0))
        return false;
    if (KR_IS_FALSE(!m_bIsFinished))
        return false;
    // Warehouse layer to the same layer on disk; the operation takes a copy.
    CLibrarianOperDiffProductChunks::LayerMap mapLayers;
    CLibrarianOperDiffProductChunks::ReaderCounts vecReaders;
    // Each lock adds one map entry and one reader count. A null lock, layer or state returns false
    // before anything is queued, leaving m_pOperDiff empty.
    for (const auto& [rStrHash, spLayerLock] : spLayerLockSet->GetLayerLocks())
    {
        if (KR_IS_NULL(spLayerLock))
            return false;
        const std::shared_ptr<CLayer>& spExternalLayer = spLayerLock->GetExternalLayer();
        if (KR_IS_NULL(spExternalLayer))
            return false;
        const std::shared_ptr<CLayer> spDiskLayer = spLayerLock->GetLayer();
        if (KR_IS_NULL(spDiskLayer))
            return false;
        // Without chunks.xml the layer is compared with no chunks, so nothing on disk counts as known.
        if (spDiskLayer->GetChunks().empty() && KR_CALL_FAILED(spDiskLayer->LoadLayerDir(true)))
            return false;
        mapLayers[spExternalLayer] = spDiskLayer;
        const std::shared_ptr<CLibrarianLayerLockState>& spLockState = spLayerLock->GetLockState();
        if (KR_IS_NULL(spLockState))
            return false;
        vecReaders.push_back(spLockState->GetReaders());
    }
    auto* pOperDiff = new CLibrarianOperDiffProductChunks(mapLayers, bHashFiles, std::move(vecReaders));
    // Ownership of the new operation passes to m_pOperDiff through COwnerHandle; a refused Take
    // returns false.
    if (!m_pOperDiff.Take(COwnerHandle(pOperDiff)))
        return false;
    // If queueing fails the handle is dropped, so IsDiffing reports false and a later Execute
    // starts fresh rather than polling an operation the queue never received.
    if (KR_CALL_FAILED(pChangePlan->QueueDiskOperation(m_pOperDiff.GetHandle())))
    {
        m_pOperDiff.Reset();
        return false;
    }
    return true;
}

bool CChangePlanHelper_DiffProductChunks::CanPoll(CLibrarianChangePlan* pChangePlan) const
{
    // Adds to the wrapper's own test the condition that the diff has not finished; the string
    // names that condition.
    return m_pOperDiff.CanPoll(pChangePlan, [this] { return !m_bIsFinished; }, "!m_bIsFinished");
}

bool CChangePlanHelper_DiffProductChunks::UpdateDiffing(CLibrarianChangePlan* pChangePlan,
                                                        const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet)
{
    if (!CanPoll(pChangePlan))
        return false;
    // On success Poll runs fnFinish to move the diffs onto the set; on failure it logs the plan's
    // address. Poll's return value is this method's result.
    const auto fnFinish = [&] { return !KR_CALL_FAILED(FinishDiffing(pChangePlan, spLayerLockSet)); };
    return m_pOperDiff.Poll(fnFinish,
                            [&]
                            {
                                KR_LOG(QUILLMOOR, LVL_ERROR,
                                       "Diff product chunks operation failed for change plan " KR_ADDRESS_FORMAT,
                                       AddressForLog(pChangePlan));
                            });
}

bool CChangePlanHelper_DiffProductChunks::FinishDiffing(CLibrarianChangePlan* pChangePlan,
                                                        const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet)
{
    if (!CanPoll(pChangePlan))
        return false;
    if (KR_HANDED_IN_NULL(spLayerLockSet))
        return false;
    if (KR_IS_FALSE(spLayerLockSet->IsLocked()))
        return false;
    // Old diffs go before the new ones are added, so the set shows only this operation's result. A
    // null diff or a failed add returns before Reset, leaving the operation held and m_bIsFinished
    // false.
    if (KR_CALL_FAILED(spLayerLockSet->ClearLayerDiffs()))
        return false;
    for (const std::shared_ptr<CLayerDiff>& spLayerDiff : m_pOperDiff->GetLayerDiffs())
    {
        if (KR_IS_NULL(spLayerDiff))
            return false;
        if (KR_CALL_FAILED(spLayerLockSet->AddLayerDiff(spLayerDiff)))
            return false;
    }
    // Only once every diff is on the set is the operation released and the helper marked finished;
    // from then on Execute returns true at once.
    m_pOperDiff.Reset();
    m_bIsFinished = true;
    return true;
}
