#pragma once
// Works out what a change would cost, one step per pass: revokable locks on every layer of the
// plan's product, the layers' chunk lists (from the warehouse, or from the "layers.xml" of the
// plan's content source folder), every layer compared with the disk, and the plan made
// READY_TO_START with the summed cost. A plain member of the plans that ask for a go-ahead;
// main loop only.

#include "quillmoor/librarian/helpers/CChangePlanHelper_DiffProductChunks.h"
#include "quillmoor/librarian/helpers/CChangePlanHelper_ResolveLayers.h"
#include "quillmoor/librarian/helpers/CChangePlanRevokableLockHelper.h"

#include <memory>

class CLibrarianChangePlan;
class CLibrarianLayerLockSet;

class CChangePlanHelper_ComputeChangeCost : public CChangePlanRevokableLockHelper
{
public:
    // Granted locks reset the plan (and with it this helper's progress).
    CChangePlanHelper_ComputeChangeCost() : CChangePlanRevokableLockHelper(true) {}
    CChangePlanHelper_ComputeChangeCost(const CChangePlanHelper_ComputeChangeCost&) = delete;
    CChangePlanHelper_ComputeChangeCost& operator=(const CChangePlanHelper_ComputeChangeCost&) = delete;

    // One step. Refused locks and work still running are no failure: the plan shows BLOCKED or
    // keeps its state, and the next pass goes on. bHashFiles is handed to the diff.
    bool Execute(CLibrarianChangePlan* pChangePlan, bool bHashFiles);
    // Reads "layers.xml" of the plan's content source folder into its warehouse product.
    bool ResolveLayersFromArchiveDir(CLibrarianChangePlan* pChangePlan);
    // Hands the set to the caller and forgets it.
    std::shared_ptr<CLibrarianLayerLockSet> ReleaseLayerLocks();

    bool IsResolvedFromArchiveDir() const { return m_bResolvedFromArchiveDir; }

    // Resets both helpers and drops the locks; keeps whether the layers came from the folder.
    void Reset();

private:
    CChangePlanHelper_ResolveLayers m_helpResolveLayers;
    CChangePlanHelper_DiffProductChunks m_helpDiff;
    bool m_bResolvedFromArchiveDir = false;
};
