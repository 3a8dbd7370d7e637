/*
 * Joins an install plan the way the status petition does, then, when asked, forces the plan to
 * update before authorizing it.
 */
#include "quillmoor/librarian/CChangePetitionKinds.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallCWProductRef.h"

CChangePetition_AuthorizeInstallCWProductRef::CChangePetition_AuthorizeInstallCWProductRef(
    const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData, bool bForceUpdate)
    : CChangePetition_StatusOfInstallCWProductRef(rProductRef, rCWConnectData), m_bForceUpdate(bForceUpdate)
{
}

bool CChangePetition_AuthorizeInstallCWProductRef::UpdateChangePlan(
    const std::shared_ptr<CLibrarianChangePlan>& spChangePlan)
{
    // The status join runs first; when it fails, the plan is neither forced nor authorized.
    if (!CChangePetition_StatusOfInstallCWProductRef::UpdateChangePlan(spChangePlan))
        return false;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Force update: %d", m_bForceUpdate ? 1 : 0);
    if (m_bForceUpdate)
    {
        // Plans of this map are install plans; anything else cannot be forced.
        auto* pInstallPlan = dynamic_cast<CLibrarianChangePlan_InstallCWProductRef*>(spChangePlan.get());
        // A plan of another class leaves the petition failed without authorizing it.
        if (KR_IS_NULL(pInstallPlan))
            return false;
        pInstallPlan->SetForceUpdate();
    }
    return spChangePlan->AuthorizeChangePlan();
}
