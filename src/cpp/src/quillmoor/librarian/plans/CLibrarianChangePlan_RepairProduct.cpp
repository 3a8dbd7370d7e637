/*
 * Builds and steps the plan that repairs an installed product against the warehouse. Create loads
 * the librarian product by name. The first passes resolve every installed playable and merge the
 * answers into one warehouse product, and a product with no playables finishes there. Once the
 * product is set, the cost is computed with every file hashed. A cost of zero finishes the plan at
 * once; otherwise the plan waits for authorization and then hands over to the install helper. The
 * playable and helper arrays are raw allocations owned by the plan and freed by FreePlayables.
 */
#include "quillmoor/librarian/plans/CLibrarianChangePlan_RepairProduct.h"
#include "krcommon/AddressForLog.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CChangeCost.h"

namespace
{
// For example, a cost of 0, 0 and 0 bytes is zero; 0 to download with 4096 to install is not.
bool IsZeroCost(const CChangeCost& rCost)
{
    return rCost.m_uBytesToDownload == 0 && rCost.m_uBytesToInstall == 0 && rCost.m_uBytesToUninstall == 0;
}
} // namespace

std::shared_ptr<CLibrarianChangePlan_RepairProduct>
CLibrarianChangePlan_RepairProduct::Create(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost, int nCWPort,
                                           const CKRString& rStrProductName)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return nullptr;
    const std::shared_ptr<CLibrarianChangePlan_RepairProduct> spChangePlan =
        std::make_shared<CLibrarianChangePlan_RepairProduct>(pLibrarian, rStrCWHost, nCWPort, rStrProductName);
    if (KR_CREATION_FAILED(spChangePlan))
        return nullptr;
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT ": %s", AddressForLog(spChangePlan.get()), rStrProductName.c_str());
    // Saves are loaded with the product, so installed saves are checked like everything else.
    if (KR_CALL_FAILED(spChangePlan->LoadLibrarianProduct(rStrProductName)))
        return nullptr;
    return spChangePlan;
}

// The plan has no content source folder; the product name alone picks what is repaired.
CLibrarianChangePlan_RepairProduct::CLibrarianChangePlan_RepairProduct(IChangePlanHost* pLibrarian,
                                                                       const CKRString& rStrCWHost, int nCWPort,
                                                                       const CKRString& rStrProductName)
    : CLibrarianChangePlan(pLibrarian, rStrCWHost, nCWPort, CKRString()), m_strProductName(rStrProductName)
{
}

CLibrarianChangePlan_RepairProduct::~CLibrarianChangePlan_RepairProduct()
{
    FreePlayables();
}

void CLibrarianChangePlan_RepairProduct::FreePlayables()
{
    // The count drops to zero together with the arrays, so no loop over the count can reach freed
    // memory.
    m_nPlayableCount = 0;
    // Destroying a resolve helper gives up its outstanding request.
    delete[] m_arrHelpersResolveProductRef;
    m_arrHelpersResolveProductRef = nullptr;
    delete[] m_arrPlayableRefs;
    m_arrPlayableRefs = nullptr;
}

// The merged product survives this reset, so the next pass skips resolving and computes the cost
// again.
void CLibrarianChangePlan_RepairProduct::Reset()
{
    FreePlayables();
    m_helperComputeChangeCost.Reset();
    m_helperInstallCWProduct.Reset();
}

bool CLibrarianChangePlan_RepairProduct::Execute()
{
    if (GetChangeState() == CHANGE_STATE_FINISHED)
        return true;

    if (!GetCWProduct())
    {
        // This also finishes the plan itself when the product has no installed playables, which is
        // why a missing product right after it still returns true.
        if (KR_CALL_FAILED(ResolvePlayables()))
            return false;
        // Answers still outstanding, or nothing to repair.
        if (!GetCWProduct())
            return true;
    }

    // A repair always diffs, hashing every file.
    if (GetChangeState() != CHANGE_STATE_IN_PROGRESS)
    {
        if (KR_CALL_FAILED(m_helperComputeChangeCost.Execute(this, true)))
            return false;
        // Nothing differs: there is nothing to authorize.
        if (GetChangeState() == CHANGE_STATE_READY_TO_START && IsZeroCost(GetStatus().GetCost()))
            return !KR_CALL_FAILED(UpdateChangeState(CHANGE_STATE_FINISHED));
    }
    // Not yet authorized: true keeps the plan waiting with its cost published.
    if (!IsAuthorized())
        return true;

    // Steps the authorized install with the cost helper's result.
    return m_helperInstallCWProduct.StepAuthorizedPlan(this, m_helperComputeChangeCost);
}
