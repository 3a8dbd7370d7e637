/*
 * Keeps PLAY locks on the plan's warehouse product layers. While none are held, Execute asks for a
 * set through AcquirePlanLayerLockSet and keeps it only when its result is LOCKED. It then resets
 * the plan's status to an unblocked IN_PROGRESS.
 */
#include "quillmoor/librarian/helpers/CChangePlanHelper_PlayCWProduct.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/helpers/ChangePlanLayerLocks.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/model/CProduct.h"

bool CChangePlanHelper_PlayCWProduct::Execute(CLibrarianChangePlan* pChangePlan)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    if (!AreLayersLocked())
    {
        if (KR_CALL_FAILED(AcquireLayerLocks(pChangePlan)))
            return false;
        // Refused: the status names what stands in the way, and the next pass asks again.
        if (!AreLayersLocked())
            return true;
    }
    const CChangePlanStatus& rStatus = pChangePlan->GetStatus();
    // Once the status is unblocked IN_PROGRESS it is not rewritten, so SetStatus runs only when
    // the locks are held and the status says otherwise.
    if (rStatus.GetState() == CHANGE_STATE_IN_PROGRESS && rStatus.GetBlockedReason() == NOT_BLOCKED)
        return true;
    if (KR_CALL_FAILED(MarkPlayable(pChangePlan)))
        return false;
    return true;
}

bool CChangePlanHelper_PlayCWProduct::MarkPlayable(CLibrarianChangePlan* pChangePlan)
{
    CChangePlanStatus objStatus = pChangePlan->GetStatus();
    objStatus.Reset();
    // The state is set after Reset, so the cleared status ends up IN_PROGRESS.
    objStatus.SetState(CHANGE_STATE_IN_PROGRESS);
    return pChangePlan->SetStatus(objStatus);
}

bool CChangePlanHelper_PlayCWProduct::AreLayersLocked() const
{
    return m_spLayerLockSet && m_spLayerLockSet->GetLockResult() == LOCK_RESULT_LOCKED;
}

bool CChangePlanHelper_PlayCWProduct::AcquireLayerLocks(CLibrarianChangePlan* pChangePlan)
{
    if (KR_HANDED_IN_NULL(pChangePlan) || KR_IS_FALSE(!AreLayersLocked()))
        return false;
    // Any old set is dropped before the request, so a refused or failed request leaves no set
    // held.
    m_spLayerLockSet.reset();
    // A refusal without a kind that refused starts the plan over, which empties this helper too.
    const std::shared_ptr<CLibrarianLayerLockSet> spLayerLockSet =
        AcquirePlanLayerLockSet(pChangePlan, LAYER_LOCK_TYPE_PLAY);
    // A null set is the only failure; a set with any other result is a refusal that is not kept,
    // and the method still returns true.
    if (!spLayerLockSet)
        return false;
    if (spLayerLockSet->GetLockResult() == LOCK_RESULT_LOCKED)
        m_spLayerLockSet = spLayerLockSet;
    return true;
}
