#pragma once
// Compares every layer a lock set holds, as the warehouse describes it, with the layer on disk,
// on the plan's operation queue, and puts the resulting diffs on the set's locks. One step per
// pass; a plain member of its owner; main loop only.

#include "quillmoor/librarian/helpers/CChangePlanOwnedWork.h"
#include "quillmoor/librarian/layers/CLibrarianOperDiffProductChunks.h"

#include <memory>

class CLibrarianChangePlan;
class CLibrarianLayerLockSet;

class CChangePlanHelper_DiffProductChunks
{
public:
    CChangePlanHelper_DiffProductChunks() = default;
    CChangePlanHelper_DiffProductChunks(const CChangePlanHelper_DiffProductChunks&) = delete;
    CChangePlanHelper_DiffProductChunks& operator=(const CChangePlanHelper_DiffProductChunks&) = delete;

    // One step of the diff: true means no error; IsFinished tells whether the set holds the diffs.
    // bHashFiles also hashes files that pass the size and recorded-hash tests.
    bool Execute(CLibrarianChangePlan* pChangePlan, const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet,
                 bool bHashFiles = false);
    bool StartDiffing(CLibrarianChangePlan* pChangePlan, const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet,
                      bool bHashFiles);
    bool UpdateDiffing(CLibrarianChangePlan* pChangePlan,
                       const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet);
    bool FinishDiffing(CLibrarianChangePlan* pChangePlan,
                       const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet);

    bool IsFinished() const { return m_bIsFinished; }
    bool IsDiffing() const { return !!m_pOperDiff; }

    // Releases an outstanding operation and forgets that the diff finished.
    void Reset();

private:
    // An operation is outstanding and not yet finished.
    bool CanPoll(CLibrarianChangePlan* pChangePlan) const;

    // Our share of the operation.
    CChangePlanOwnedWork<CLibrarianOperDiffProductChunks> m_pOperDiff {"m_pOperDiff"};
    bool m_bIsFinished = false;
};
