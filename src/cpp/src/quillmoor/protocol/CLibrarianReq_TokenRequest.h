#pragma once
// What the two requests about an open petition share: its token, in "token".

#include "quillmoor/protocol/CLibrarianRequest.h"

#include <cstdint>

class CLibrarianReq_TokenRequest : public CLibrarianRequest
{
public:
    CLibrarianReq_TokenRequest() = default;
    explicit CLibrarianReq_TokenRequest(std::int32_t nPetitionToken) : m_nPetitionToken(nPetitionToken) {}

    std::int32_t GetPetitionToken() const { return m_nPetitionToken; }

    bool ToJSON(CJSONObject& rRequest) const override;
    bool FromJSON(const CJSONObject& rRequest, CKRString& rStrError) override;

protected:
    std::int32_t m_nPetitionToken = -1;
};
