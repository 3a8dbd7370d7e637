#include "quillmoor/librarian/helpers/CChangePlanHelper_ResolveCWProductRef.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveProductRef.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/protocol/CCWProductRef.h"

CChangePlanHelper_ResolveCWProductRef::~CChangePlanHelper_ResolveCWProductRef()
{
    Reset();
}

void CChangePlanHelper_ResolveCWProductRef::Reset()
{
    if (m_pReqResolveProduct)
    {
        m_pReqResolveProduct->Orphan();
        m_pReqResolveProduct = nullptr;
    }
    m_spCWProduct.reset();
}

bool CChangePlanHelper_ResolveCWProductRef::Execute(CLibrarianChangePlan* pChangePlan,
                                                    const CCWProductRef& rCWProductRef)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    if (pChangePlan->GetCWProduct())
        return true;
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
    if (KR_IS_FALSE(m_pReqResolveProduct == 0))
        return false;
    const std::shared_ptr<CContentWarehouseClient> spCWClient = pChangePlan->GetCWClient();
    if (KR_IS_NULL(spCWClient))
        return false;
    m_pReqResolveProduct = spCWClient->CreateRequestResolveProductRef(rCWProductRef);
    if (KR_CREATION_FAILED(m_pReqResolveProduct))
        return false;
    return true;
}

bool CChangePlanHelper_ResolveCWProductRef::CanPoll(CLibrarianChangePlan* pChangePlan) const
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    if (KR_IS_NULL(m_pReqResolveProduct))
        return false;
    if (KR_IS_FALSE(pChangePlan->GetCWProduct() == 0))
        return false;
    return true;
}

bool CChangePlanHelper_ResolveCWProductRef::UpdateResolving(CLibrarianChangePlan* pChangePlan,
                                                            const CCWProductRef& rCWProductRef)
{
    if (!CanPoll(pChangePlan))
        return false;
    const int nStatus = m_pReqResolveProduct->GetStatus();
    switch (nStatus)
    {
    case CContentWarehouseRequest::STATUS_PENDING:
        return true;
    case CContentWarehouseRequest::STATUS_FINISHED:
        if (KR_CALL_FAILED(FinishResolving(pChangePlan)))
            return false;
        return true;
    case CContentWarehouseRequest::STATUS_FAILED:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Resolve pointer operation failed for product ref '%s'",
               rCWProductRef.ToString().c_str());
        return false;
    default:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown operation status %d for resolving product ref '%s'", nStatus,
               rCWProductRef.ToString().c_str());
        return false;
    }
}

bool CChangePlanHelper_ResolveCWProductRef::FinishResolving(CLibrarianChangePlan* pChangePlan)
{
    if (!CanPoll(pChangePlan))
        return false;
    m_spCWProduct = m_pReqResolveProduct->GetProduct();
    if (KR_IS_NULL(m_spCWProduct))
        return false;
    m_pReqResolveProduct->Orphan();
    m_pReqResolveProduct = nullptr;
    return true;
}
