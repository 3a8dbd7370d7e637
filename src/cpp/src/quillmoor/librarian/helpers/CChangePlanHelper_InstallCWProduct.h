#pragma once
// Carries out an authorized change: turns the plan's revokable layer locks into write and read
// locks, syncs every layer that differs from the warehouse (all of them together), then records
// the product in product.xml and marks the plan FINISHED. A plain member of the install plans,
// stepped once per pass while the plan is IN_PROGRESS, on the librarian's main thread.

#include "quillmoor/librarian/helpers/CChangePlanHelper_DiffProductChunks.h"
#include "quillmoor/librarian/helpers/CChangePlanRevokableLockHelper.h"

#include <memory>
#include <unordered_set>

class CChangePlanHelper_ComputeChangeCost;
class CChangePlanLayerSync;
class CLibrarianChangePlan;
class CLibrarianLayerLockSet;

class CChangePlanHelper_InstallCWProduct : public CChangePlanRevokableLockHelper
{
public:
    CChangePlanHelper_InstallCWProduct() : CChangePlanRevokableLockHelper(false) {}
    CChangePlanHelper_InstallCWProduct(const CChangePlanHelper_InstallCWProduct&) = delete;
    CChangePlanHelper_InstallCWProduct& operator=(const CChangePlanHelper_InstallCWProduct&) = delete;

    // Takes over the cost helper's set, which must be revokable and locked.
    bool InitLayerLockSet(const std::shared_ptr<CLibrarianLayerLockSet>& spLockSet);
    // One step; false on failure.
    bool Execute(CLibrarianChangePlan* pChangePlan);
    // An authorized plan's road from its cost to FINISHED, shared by the plans that install:
    // READY_TO_START takes the cost helper's locks over and starts in the same pass; IN_PROGRESS
    // steps the install and ends in FINISHED once it is done.
    bool StepAuthorizedPlan(CLibrarianChangePlan* pChangePlan, CChangePlanHelper_ComputeChangeCost& rCostHelper);
    bool IsInstalling() const { return m_bIsInstalling; }
    bool IsFinished() const { return m_bIsFinished; }

    bool StartInstalling(CLibrarianChangePlan* pChangePlan);
    bool UpdateInstalling(CLibrarianChangePlan* pChangePlan);
    // Installed layers change only once every archive the plan needs is whole on disk.
    bool TakeOverWhenArchivesAreOnDisk(CLibrarianChangePlan* pChangePlan);
    bool FinishInstalling(CLibrarianChangePlan* pChangePlan);

    // Back to idle: the next installing pass locks, diffs and syncs again.
    void Reset();

private:
    using LayerSyncSet = std::unordered_set<std::shared_ptr<CChangePlanLayerSync>>;

    // Holds locked layers and is installing.
    bool CanInstall(CLibrarianChangePlan* pChangePlan) const;
    // One sync per differing layer; layers without differences get chunks.xml written at once.
    bool CreateLayerSyncs(CLibrarianChangePlan* pChangePlan, LayerSyncSet& rSetLayerSyncs);

    CChangePlanHelper_DiffProductChunks m_helpDiff;
    LayerSyncSet m_setLayerSyncs;
    bool m_bIsInstalling = false;
    bool m_bIsFinished = false;
};
