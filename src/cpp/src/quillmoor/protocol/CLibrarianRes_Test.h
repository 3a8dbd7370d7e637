#pragma once
// The "Test" response: the payload the librarian sends back, in "payload".

#include "quillmoor/protocol/CLibrarianResponse.h"

inline constexpr const char SZ_PAYLOAD[] = "payload";

class CLibrarianRes_Test : public CLibrarianResponseClass<CLibrarianRes_Test>
{
public:
    static CLibrarianResponseType ms_type;

    CLibrarianRes_Test() = default;
    explicit CLibrarianRes_Test(const CKRString& strPayload) : m_strPayload(strPayload) {}

    const CKRString& GetPayload() const { return m_strPayload; }

    bool ToJSON(CJSONObject& rResponse) const override;
    // "payload" is required.
    bool FromJSON(const CJSONObject& rResponse) override;

private:
    CKRString m_strPayload;
};
