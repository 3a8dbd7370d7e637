#pragma once
// What the three petitions about warehouse content share: the product reference and the
// connect data, written in that order after "type", and their error texts.

#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_ConnectPetition.h"

class CLibrarianReq_ProductRefPetition : public CLibrarianReq_ConnectPetition
{
public:
    CLibrarianReq_ProductRefPetition() = default;
    CLibrarianReq_ProductRefPetition(const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData)
        : CLibrarianReq_ConnectPetition(rCWConnectData), m_objProductRef(rProductRef)
    {
    }

    const CCWProductRef& GetProductRef() const { return m_objProductRef; }

    bool ToJSON(CJSONObject& rRequest) const override;
    bool FromJSON(const CJSONObject& rRequest, CKRString& rStrError) override;

protected:
    // The end of Respond, given whether the librarian opened the petition.
    std::shared_ptr<CLibrarianResponse> Reply(bool bPetitioned, std::int32_t nPetitionToken) const;

    CCWProductRef m_objProductRef;
};
