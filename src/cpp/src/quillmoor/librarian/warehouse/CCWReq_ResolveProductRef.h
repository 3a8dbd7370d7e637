#pragma once
// Turns a content-warehouse product reference into a product description.

#include "quillmoor/librarian/warehouse/CContentWarehouseRequest.h"
#include "quillmoor/protocol/CCWProductRef.h"

#include <memory>

class CProduct;

class CCWReq_ResolveProductRef : public CContentWarehouseRequest
{
public:
    explicit CCWReq_ResolveProductRef(const CCWProductRef& refProduct) : m_refProduct(refProduct) {}
    bool MakeRequest(CContentWarehouseClient* pCWClient) override;
    // Set once an attempt succeeded.
    std::shared_ptr<CProduct> GetProduct() const { return m_spProduct; }

private:
    bool MakePath(CKRString& rStrPath) const;

    CCWProductRef m_refProduct;
    std::shared_ptr<CProduct> m_spProduct;
};
