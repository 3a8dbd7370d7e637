#pragma once
// The "Test" request: the librarian sends the payload back upper-cased.

#include "quillmoor/protocol/CLibrarianRequest.h"

class CLibrarianReq_Test : public CLibrarianRequestClass<CLibrarianReq_Test>
{
public:
    static CLibrarianRequestType ms_type;

    CLibrarianReq_Test() = default;
    explicit CLibrarianReq_Test(const CKRString& strPayload) : m_strPayload(strPayload) {}

    const CKRString& GetPayload() const { return m_strPayload; }

    bool ToJSON(CJSONObject& rRequest) const override;
    // "payload" is required.
    bool FromJSON(const CJSONObject& rRequest, CKRString& rStrError) override;
    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;
    // True only for a Test response; the payloads are logged, not compared.
    bool HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse) override;

private:
    CKRString m_strPayload;
};
