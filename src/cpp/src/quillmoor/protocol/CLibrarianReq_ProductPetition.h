#pragma once
// What the two repair petitions share: the product name ("product") and the connect data,
// written in that order after "type", and their error texts.

#include "quillmoor/protocol/CLibrarianReq_ConnectPetition.h"

inline constexpr const char SZ_PRODUCT[] = "product";

class CLibrarianReq_ProductPetition : public CLibrarianReq_ConnectPetition
{
public:
    CLibrarianReq_ProductPetition() = default;
    CLibrarianReq_ProductPetition(const CKRString& rStrProduct, const CCWConnectData& rCWConnectData)
        : CLibrarianReq_ConnectPetition(rCWConnectData), m_strProduct(rStrProduct)
    {
    }

    const CKRString& GetProduct() const { return m_strProduct; }

    bool ToJSON(CJSONObject& rRequest) const override;
    bool FromJSON(const CJSONObject& rRequest, CKRString& rStrError) override;

protected:
    // The end of Respond, given whether the librarian opened the petition.
    std::shared_ptr<CLibrarianResponse> Reply(bool bPetitioned, std::int32_t nPetitionToken) const;

    CKRString m_strProduct;
};
