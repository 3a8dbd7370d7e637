#pragma once
// Learns which product a warehouse product reference names: one resolve request on the plan's
// warehouse client, polled once per pass, its product kept once it finished. A plain member of
// the plans that start from a reference; main loop only.

#include "quillmoor/librarian/helpers/CChangePlanOwnedWork.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveProductRef.h"

#include <memory>

class CCWProductRef;
class CLibrarianChangePlan;
class CProduct;

class CChangePlanHelper_ResolveCWProductRef
{
public:
    CChangePlanHelper_ResolveCWProductRef() = default;
    CChangePlanHelper_ResolveCWProductRef(const CChangePlanHelper_ResolveCWProductRef&) = delete;
    CChangePlanHelper_ResolveCWProductRef& operator=(const CChangePlanHelper_ResolveCWProductRef&) = delete;

    // One step: nothing once the plan has its warehouse product, else start or poll the request.
    // True while pending too; GetCWProduct tells when the product is there.
    bool Execute(CLibrarianChangePlan* pChangePlan, const CCWProductRef& rCWProductRef);
    // Execute, then hands a product that arrived to the plan, which loads its librarian product by
    // the resolved name when none is loaded yet. True while pending too.
    bool ExecuteAndSetCWProduct(CLibrarianChangePlan* pChangePlan, const CCWProductRef& rCWProductRef);
    bool StartResolving(CLibrarianChangePlan* pChangePlan, const CCWProductRef& rCWProductRef);
    bool UpdateResolving(CLibrarianChangePlan* pChangePlan, const CCWProductRef& rCWProductRef);
    bool FinishResolving(CLibrarianChangePlan* pChangePlan);

    // Empty until the request finished.
    std::shared_ptr<CProduct> GetCWProduct() const { return m_spCWProduct; }
    bool IsResolving() const { return !!m_pReqResolveProduct; }

    // Gives up an outstanding request (the client frees it) and the product.
    void Reset();

private:
    // A request is outstanding and the plan still waits for a product.
    bool CanPoll(CLibrarianChangePlan* pChangePlan) const;

    // Tests hand in requests in states a real warehouse never leaves them in.
    friend class CChangePlanHelperTestAccess;

    // Our share of the request.
    CChangePlanOwnedWork<CCWReq_ResolveProductRef> m_pReqResolveProduct {"m_pReqResolveProduct"};
    std::shared_ptr<CProduct> m_spCWProduct;
};
