/*
 * Drives one resolve-layers request for the plan's warehouse product from start to finish, with a
 * resolved flag kept beside the held request. StartResolving creates the request through the
 * plan's warehouse client. UpdateResolving polls it once per pass and, when it completes, calls
 * FinishResolving, which sets the flag and drops the request. Reset clears both.
 */
#include "quillmoor/librarian/helpers/CChangePlanHelper_ResolveLayers.h"

#include "quillmoor/QuillmoorLog.h"
#include "krcommon/AddressForLog.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveLayers.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/model/CProduct.h"

void CChangePlanHelper_ResolveLayers::Reset()
{
    m_pReqResolveLayers.Reset();
    m_bIsResolved = false;
}

bool CChangePlanHelper_ResolveLayers::StartResolving(CLibrarianChangePlan* pChangePlan)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    // A second request is refused while one is still held, including a failed one kept until
    // Reset.
    if (KR_IS_FALSE(m_pReqResolveLayers == 0))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Starting to resolve layers for " KR_ADDRESS_FORMAT, AddressForLog(pChangePlan));
    const std::shared_ptr<CProduct> spCWProduct = pChangePlan->GetCWProduct();
    if (KR_IS_NULL(spCWProduct))
        return false;
    return m_pReqResolveLayers.StartRequest(pChangePlan, &CContentWarehouseClient::CreateRequestResolveLayers,
                                            spCWProduct);
}

bool CChangePlanHelper_ResolveLayers::CanPoll(CLibrarianChangePlan* pChangePlan) const
{
    // Polling needs a held request and layers not yet resolved; a failed check is reported under
    // the member's or the check's own name.
    return m_pReqResolveLayers.CanPoll(pChangePlan, [this] { return !m_bIsResolved; }, "!m_bIsResolved");
}

bool CChangePlanHelper_ResolveLayers::UpdateResolving(CLibrarianChangePlan* pChangePlan)
{
    if (!CanPoll(pChangePlan))
        return false;
    const auto fnFailed = [&]
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Resolve layers operation failed for change plan " KR_ADDRESS_FORMAT,
               AddressForLog(pChangePlan));
    };
    // On completion FinishResolving runs while the request is still held and the flag is unset, so
    // its own CanPoll check passes.
    return m_pReqResolveLayers.Poll([&] { return !KR_CALL_FAILED(FinishResolving(pChangePlan)); }, fnFailed);
}

bool CChangePlanHelper_ResolveLayers::FinishResolving(CLibrarianChangePlan* pChangePlan)
{
    if (!CanPoll(pChangePlan))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Finishing resolving of layers for " KR_ADDRESS_FORMAT, AddressForLog(pChangePlan));
    // Setting the flag and then dropping the request makes IsResolved true and IsResolving false.
    m_bIsResolved = true;
    m_pReqResolveLayers.Reset();
    return true;
}
