/*
 * Turns a warehouse product reference into a product over several passes. Execute starts a resolve
 * request on the plan's warehouse client when none is outstanding, then polls it. FinishResolving
 * keeps the request's product in m_spCWProduct and releases the request. ExecuteAndSetCWProduct
 * hands that product to the plan; after that, Execute does nothing because the plan already has a
 * product.
 */
#include "quillmoor/librarian/helpers/CChangePlanHelper_ResolveCWProductRef.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveProductRef.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/protocol/CCWProductRef.h"

void CChangePlanHelper_ResolveCWProductRef::Reset()
{
    m_pReqResolveProduct.Reset();
    m_spCWProduct.reset();
}

bool CChangePlanHelper_ResolveCWProductRef::Execute(CLibrarianChangePlan* pChangePlan,
                                                    const CCWProductRef& rCWProductRef)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    // A plan that already has a product needs no request, even when m_spCWProduct is empty.
    if (pChangePlan->GetCWProduct())
        return true;
    // Starting and polling can happen in the same pass, so a request that is already done is
    // finished on its first pass.
    if (!m_pReqResolveProduct && KR_CALL_FAILED(StartResolving(pChangePlan, rCWProductRef)))
        return false;
    if (KR_CALL_FAILED(UpdateResolving(pChangePlan, rCWProductRef)))
        return false;
    return true;
}

bool CChangePlanHelper_ResolveCWProductRef::ExecuteAndSetCWProduct(CLibrarianChangePlan* pChangePlan,
                                                                   const CCWProductRef& rCWProductRef)
{
    // The texts name the calls as the plans made them.
    if (KR_CALL_FAILED_NAMED(Execute(pChangePlan, rCWProductRef),
                             "m_helperResolveProductRef.Execute(this, m_objProductRef)"))
        return false;
    // While the request is pending the product is empty and the pass returns true. SetCWProduct
    // runs in every pass where m_spCWProduct is set, including the pass the product arrives in.
    if (!m_spCWProduct)
        return true;
    if (KR_CALL_FAILED_NAMED(pChangePlan->SetCWProduct(m_spCWProduct),
                             "SetCWProduct(m_helperResolveProductRef.GetCWProduct())"))
        return false;
    return true;
}

bool CChangePlanHelper_ResolveCWProductRef::StartResolving(CLibrarianChangePlan* pChangePlan,
                                                           const CCWProductRef& rCWProductRef)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    // A second request is refused while one is outstanding.
    if (KR_IS_FALSE(m_pReqResolveProduct == 0))
        return false;
    // The wrapper creates the request through the client's CreateRequestResolveProductRef, with
    // the reference as its argument.
    return m_pReqResolveProduct.StartRequest(pChangePlan, &CContentWarehouseClient::CreateRequestResolveProductRef,
                                             rCWProductRef);
}

bool CChangePlanHelper_ResolveCWProductRef::CanPoll(CLibrarianChangePlan* pChangePlan) const
{
    // Polling is allowed only while the plan still lacks a product; the string names that
    // condition.
    return m_pReqResolveProduct.CanPoll(
        pChangePlan, [&] { return pChangePlan->GetCWProduct() == 0; }, "pChangePlan->GetCWProduct() == 0");
}

bool CChangePlanHelper_ResolveCWProductRef::UpdateResolving(CLibrarianChangePlan* pChangePlan,
                                                            const CCWProductRef& rCWProductRef)
{
    if (!CanPoll(pChangePlan))
        return false;
    return m_pReqResolveProduct.Poll(
        [&] { return !KR_CALL_FAILED(FinishResolving(pChangePlan)); },
        [&]
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Resolve pointer operation failed for product ref '%s'",
                   rCWProductRef.ToString().c_str());
        });
}

bool CChangePlanHelper_ResolveCWProductRef::FinishResolving(CLibrarianChangePlan* pChangePlan)
{
    if (!CanPoll(pChangePlan))
        return false;
    // A finished request without a product counts as a failure, and the request is kept.
    m_spCWProduct = m_pReqResolveProduct->GetProduct();
    if (KR_IS_NULL(m_spCWProduct))
        return false;
    // The request is released only after its product is stored, so IsResolving reports false from
    // here on.
    m_pReqResolveProduct.Reset();
    return true;
}
