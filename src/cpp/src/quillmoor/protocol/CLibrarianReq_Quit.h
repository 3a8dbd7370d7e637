#pragma once
// The "Quit" request: answered OK when the librarian will quit, No when it will not.

#include "quillmoor/protocol/CLibrarianRequest.h"

class CLibrarianReq_Quit : public CLibrarianRequestClass<CLibrarianReq_Quit>
{
public:
    static CLibrarianRequestType ms_type;
    // A new request.
    static std::shared_ptr<CLibrarianReq_Quit> Create();

    // What the last handled answer said.
    bool GetWillQuit() const { return m_bWillQuit; }

    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;
    // False for an Error response; otherwise the answer is kept and true.
    bool HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse) override;

private:
    bool m_bWillQuit = false;
};
