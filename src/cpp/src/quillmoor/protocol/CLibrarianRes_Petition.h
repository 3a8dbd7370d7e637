#pragma once
// The "Petition" response: the token of the petition the librarian opened, in "token".

#include "quillmoor/protocol/CLibrarianResponse.h"

#include <cstdint>

inline constexpr const char SZ_TOKEN[] = "token";

class CLibrarianRes_Petition : public CLibrarianResponseClass<CLibrarianRes_Petition>
{
public:
    static CLibrarianResponseType ms_type;

    CLibrarianRes_Petition() = default;
    explicit CLibrarianRes_Petition(std::int32_t nToken) : m_nToken(nToken) {}

    std::int32_t GetToken() const { return m_nToken; }

    bool ToJSON(CJSONObject& rResponse) const override;
    // "token" is required, truncated toward zero and held to the 32-bit range.
    bool FromJSON(const CJSONObject& rResponse) override;

private:
    std::int32_t m_nToken = -1;
};
