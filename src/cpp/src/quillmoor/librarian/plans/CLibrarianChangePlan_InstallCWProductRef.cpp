/*
 * Builds and steps the plan that installs the content a warehouse product reference names. Create
 * checks the librarian, makes the plan and, unless the reference is a pointer, loads the librarian
 * product by name with creation flags that depend on the saves location. Each Execute pass runs
 * the same sequence: stop if finished, finish at once if the reference is already installed,
 * resolve the reference through the resolve helper, finish if the resolved product is installed,
 * publish the cost, then wait for authorization before the install helper takes over. The three
 * helpers hold the per-step progress that Reset clears.
 */
#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallCWProductRef.h"

#include "krcommon/AddressForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/model/CProduct.h"

namespace {

// The librarian itself runs with saves inside the product and loads without them here, so a
// broken save never keeps content from being installed.
unsigned CreationLoadFlags()
{
    // Three saves locations load the product without its saves, and every other location loads
    // them too. Either way, a load error does not stop the load.
    switch (CProduct::ms_eSavesLocation)
    {
    case 2:
    case 4:
    case 5:
        return CProduct::LOAD_CONTINUE_ON_ERROR;
    default:
        return CProduct::LOAD_CONTINUE_ON_ERROR | CProduct::LOAD_SAVES;
    }
}

} // namespace

// Returns null for a null librarian, a failed allocation, a reference whose product name cannot be
// read, or a product that fails to load. The plan's address and the reference are logged before
// any loading.
std::shared_ptr<CLibrarianChangePlan_InstallCWProductRef>
CLibrarianChangePlan_InstallCWProductRef::Create(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost,
                                                 int nCWPort, const CCWProductRef& rProductRef)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return nullptr;
    const std::shared_ptr<CLibrarianChangePlan_InstallCWProductRef> spChangePlan =
        std::make_shared<CLibrarianChangePlan_InstallCWProductRef>(pLibrarian, rStrCWHost, nCWPort, rProductRef);
    if (KR_CREATION_FAILED(spChangePlan))
        return nullptr;
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT ": %s", AddressForLog(spChangePlan.get()),
           rProductRef.ToString().c_str());
    // A pointer names no product until the warehouse has resolved it; SetCWProduct loads it then.
    if (rProductRef.GetType() != REF_TYPE_POINTER)
    {
        CKRString strProductName;
        if (KR_CALL_FAILED(rProductRef.GetProductName(strProductName)))
            return nullptr;
        const unsigned uiFlags = CreationLoadFlags();
        if (KR_CALL_FAILED_NAMED(spChangePlan->DoLoadLibrarianProduct(strProductName, static_cast<int>(uiFlags)),
                                 "spChangePlan->DoLoadLibrarianProduct(strProductName, uiFlags)"))
            return nullptr;
    }
    return spChangePlan;
}

CLibrarianChangePlan_InstallCWProductRef::CLibrarianChangePlan_InstallCWProductRef(IChangePlanHost* pLibrarian,
                                                                                   const CKRString& rStrCWHost,
                                                                                   int nCWPort,
                                                                                   const CCWProductRef& rProductRef)
    : CLibrarianChangePlan(pLibrarian, rStrCWHost, nCWPort, CKRString()), m_objProductRef(rProductRef)
{
}

// Only SAVES_IN_USER_DIR leaves saves out here; every other location loads with saves, so this
// test is not the one CreationLoadFlags makes.
int CLibrarianChangePlan_InstallCWProductRef::GetProductLoadFlags()
{
    if (CProduct::ms_eSavesLocation == CProduct::SAVES_IN_USER_DIR)
        return CProduct::LOAD_CONTINUE_ON_ERROR;
    return CProduct::LOAD_CONTINUE_ON_ERROR | CProduct::LOAD_SAVES;
}

// The reference and the force flag are kept, so the next pass resolves and costs the same
// reference again.
void CLibrarianChangePlan_InstallCWProductRef::Reset()
{
    m_helperResolveProductRef.Reset();
    m_helperComputeChangeCost.Reset();
    m_helperInstallCWProduct.Reset();
}

bool CLibrarianChangePlan_InstallCWProductRef::Execute()
{
    // Read once, so the installed check further down depends on the state this pass began in, not
    // on anything the resolve step changes.
    const ChangeState eStateAtEntry = GetChangeState();
    if (eStateAtEntry == CHANGE_STATE_FINISHED)
        return true;

    // Content already installed needs no warehouse at all.
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = GetLibrarianProduct();
    // A forced update skips this shortcut. A missing librarian product also skips it rather than
    // failing the pass.
    if (!m_bForceUpdate && spLibrarianProduct && spLibrarianProduct->IsProductRefInstalled(m_objProductRef))
    {
        if (KR_CALL_FAILED(UpdateChangeState(CHANGE_STATE_FINISHED)))
            return false;
        return true;
    }

    if (!GetCWProduct())
    {
        // False means the resolve failed and the plan goes to error.
        if (!m_helperResolveProductRef.ExecuteAndSetCWProduct(this, m_objProductRef))
            return false;
        // Still waiting for the warehouse's answer: true keeps the plan alive for the next pass.
        if (!m_helperResolveProductRef.GetCWProduct())
            return true;
    }

    // A plan that began this pass ready to start or in progress goes straight on to the cost and
    // install steps without the installed check.
    if (eStateAtEntry != CHANGE_STATE_READY_TO_START && eStateAtEntry != CHANGE_STATE_IN_PROGRESS)
    {
        bool bFinished = false;
        if (!FinishIfProductInstalled(bFinished))
            return false;
        if (bFinished)
            return true;
    }

    // The cost is computed in every state except IN_PROGRESS, so a running install is not costed
    // again.
    if (GetChangeState() != CHANGE_STATE_IN_PROGRESS &&
        KR_CALL_FAILED_NAMED(m_helperComputeChangeCost.Execute(this, false), "m_helperComputeChangeCost.Execute(this)"))
        return false;
    // Not yet authorized: true leaves the plan waiting with its cost published.
    if (!IsAuthorized())
        return true;
    // Authorized in the pass that published the cost: the install starts in that same pass.
    return m_helperInstallCWProduct.StepAuthorizedPlan(this, m_helperComputeChangeCost);
}

// False when the librarian product is missing or a call fails. True with rbFinished false when the
// resolved product is not fully installed, so Execute goes on to the cost step.
bool CLibrarianChangePlan_InstallCWProductRef::FinishIfProductInstalled(bool& rbFinished)
{
    rbFinished = false;
    // Without its product (another librarian holds it) the plan cannot go on; the next petition
    // gets a new plan, which tries the load again.
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = GetLibrarianProduct();
    if (KR_IS_NULL(spLibrarianProduct))
        return false;
    if (!spLibrarianProduct->IsProductInstalled(GetCWProduct()))
        return true;
    if (m_bForceUpdate && KR_CALL_FAILED(spLibrarianProduct->AddProductToMetadata(GetCWProduct())))
        return false;
    if (KR_CALL_FAILED(SetStatus(CHANGE_STATE_FINISHED)))
        return false;
    rbFinished = true;
    return true;
}

