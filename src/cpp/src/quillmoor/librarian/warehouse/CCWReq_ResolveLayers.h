#pragma once
// Fills in the chunk lists of a product's layers that have none yet, from the warehouse's
// layer manifest. The answer counts only when read whole and every layer asked for came back
// with chunks; otherwise the product's layers stay as they were.

#include "quillmoor/librarian/warehouse/CContentWarehouseRequest.h"

#include "krcommon/CKRString.h"

#include <map>
#include <memory>

class CLayer;
class CProduct;

class CCWReq_ResolveLayers : public CContentWarehouseRequest
{
public:
    explicit CCWReq_ResolveLayers(const std::shared_ptr<CProduct>& spProduct) : m_spProduct(spProduct) {}
    bool MakeRequest(CContentWarehouseClient* pCWClient) override;

private:
    using OrderedLayers = std::map<CKRString, std::shared_ptr<CLayer>>;
    bool CollectLayers(OrderedLayers& rMapLayers) const;

    std::shared_ptr<CProduct> m_spProduct;
};
