/*
 * Holds the plan's revokable lock set and asks for a fresh one only when none is held locked,
 * optionally resetting the plan when a new set is granted.
 */
#include "quillmoor/librarian/helpers/CChangePlanRevokableLockHelper.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/helpers/ChangePlanLayerLocks.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"

bool CChangePlanRevokableLockHelper::AcquireLayerLocks(CLibrarianChangePlan* pChangePlan)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    // Replacing a set that is still locked is reported as a failure.
    if (KR_IS_FALSE(!AreLayersLocked()))
        return false;
    std::shared_ptr<CLibrarianLayerLockSet> spGranted;
    if (!ReacquireRevokablePlanLocks(pChangePlan, m_spLayerLockSet, spGranted))
        return false;
    // After the reset the layers are resolved and diffed afresh under the new set.
    if (m_bResetPlanOnGrant && spGranted &&
        KR_CALL_FAILED_NAMED(pChangePlan->SetStatus(CHANGE_STATE_UNKNOWN), "pChangePlan->SetStatus(CHANGE_STATE_UNKNOWN)"))
        return false;
    // A refused set leaves spGranted empty, so nothing is held and AreLayersLocked stays false
    // until a later call is granted.
    m_spLayerLockSet = spGranted;
    return true;
}

bool CChangePlanRevokableLockHelper::AreLayersLocked() const
{
    return m_spLayerLockSet && m_spLayerLockSet->IsLocked();
}
