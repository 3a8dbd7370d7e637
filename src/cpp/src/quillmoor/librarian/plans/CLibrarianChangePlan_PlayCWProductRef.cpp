/*
 * Builds and steps the plan that keeps the content of a warehouse reference playable. Create loads
 * the librarian product by name unless the reference is a pointer. Each Execute pass stands by
 * when no petitions follow the plan. Otherwise it finds the warehouse product, first among
 * installed content and otherwise through the resolve helper. While that product is fully
 * installed, the play helper is stepped. When it is not, the helper is reset and the status is
 * marked blocked by missing content. StandBy and Reset both let go of the resolve request and the
 * layer locks.
 */
#include "quillmoor/librarian/plans/CLibrarianChangePlan_PlayCWProductRef.h"
#include "krcommon/AddressForLog.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/model/CProduct.h"

#include <new>

// The plan has no content source folder; its content comes through the warehouse host and port.
CLibrarianChangePlan_PlayCWProductRef::CLibrarianChangePlan_PlayCWProductRef(IChangePlanHost* pLibrarian,
                                                                             const CKRString& rStrCWHost, int nCWPort,
                                                                             const CCWProductRef& rProductRef)
    : CLibrarianChangePlan(pLibrarian, rStrCWHost, nCWPort, CKRString()), m_objProductRef(rProductRef)
{
}

std::shared_ptr<CLibrarianChangePlan_PlayCWProductRef>
CLibrarianChangePlan_PlayCWProductRef::Create(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost, int nCWPort,
                                              const CCWProductRef& rProductRef)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return nullptr;
    // The constructor is private, so std::make_shared cannot reach it. nothrow new yields null on
    // allocation failure, which the next check catches.
    std::shared_ptr<CLibrarianChangePlan_PlayCWProductRef> spChangePlan(
        new (std::nothrow) CLibrarianChangePlan_PlayCWProductRef(pLibrarian, rStrCWHost, nCWPort, rProductRef));
    if (KR_CREATION_FAILED(spChangePlan))
        return nullptr;
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT ": %s", AddressForLog(spChangePlan.get()), rProductRef.ToString().c_str());
    // A pointer names its product only once the warehouse has resolved it; SetCWProduct loads it then.
    if (rProductRef.GetType() != REF_TYPE_POINTER)
    {
        CKRString strProductName;
        if (KR_CALL_FAILED(rProductRef.GetProductName(strProductName)))
            return nullptr;
        // Loaded with the base's default flags, unlike the install plan, which passes flags chosen
        // by the saves location.
        if (KR_CALL_FAILED(spChangePlan->LoadLibrarianProduct(strProductName)))
            return nullptr;
    }
    return spChangePlan;
}

// The warehouse product is not cleared here, so after a reset the next pass goes straight to the
// installed check.
void CLibrarianChangePlan_PlayCWProductRef::Reset()
{
    m_helperResolveProductRef.Reset();
    m_helperPlayCWProduct.Reset();
}

bool CLibrarianChangePlan_PlayCWProductRef::Execute()
{
    if (GetChangeState() == CHANGE_STATE_FINISHED)
        return true;
    // Locks kept for nobody would block every install of these layers for the life of the process.
    if (GetPetitions().empty())
    {
        StandBy();
        return true;
    }
    // False is a failed resolve. True with no product means the warehouse has not answered yet.
    if (!GetCWProduct())
    {
        if (!FindCWProduct())
            return false;
        if (!GetCWProduct())
            return true;
    }
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = GetLibrarianProduct();
    if (KR_IS_NULL(spLibrarianProduct))
        return false;
    // The play helper is stepped on every pass while the content stays fully installed.
    if (spLibrarianProduct->IsProductInstalled(GetCWProduct()))
    {
        if (KR_CALL_FAILED(m_helperPlayCWProduct.Execute(this)))
            return false;
        return true;
    }
    // Locks on content that is not all there would only keep the install that completes it out.
    m_helperPlayCWProduct.Reset();
    // The blocked status is set on every pass in which content is missing, so it holds until an
    // install completes the product.
    CChangePlanStatus objStatus;
    objStatus.MarkBlockedByMissingContent();
    if (KR_CALL_FAILED(SetStatus(objStatus)))
        return false;
    return true;
}

// False only when setting the installed product fails or the warehouse resolve fails.
bool CLibrarianChangePlan_PlayCWProductRef::FindCWProduct()
{
    // Content already installed is played without asking the warehouse.
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = GetLibrarianProduct();
    if (spLibrarianProduct)
    {
        const std::shared_ptr<CProduct> spInstalledProduct = spLibrarianProduct->GetInstalledProduct(m_objProductRef);
        // When no installed product matches, or there is no librarian product, this falls through
        // to the warehouse.
        if (spInstalledProduct && KR_CALL_FAILED(SetCWProduct(spInstalledProduct)))
            return false;
    }
    if (GetCWProduct())
        return true;
    return m_helperResolveProductRef.ExecuteAndSetCWProduct(this, m_objProductRef);
}

void CLibrarianChangePlan_PlayCWProductRef::StandBy()
{
    // Already UNKNOWN with no locks and no request outstanding: nothing is changed, so passes
    // without petitions do not keep resetting the plan.
    if (GetChangeState() == CHANGE_STATE_UNKNOWN && !m_helperPlayCWProduct.AreLayersLocked() &&
        !m_helperResolveProductRef.IsResolving())
        return;
    // UNKNOWN resets the plan, which gives the locks back.
    (void)SetStatus(CHANGE_STATE_UNKNOWN);
}
