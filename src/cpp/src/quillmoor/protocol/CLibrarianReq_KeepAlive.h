#pragma once
// The "KeepAlive" request: answered OK, with or without a librarian.

#include "quillmoor/protocol/CLibrarianRequest.h"

class CLibrarianReq_KeepAlive : public CLibrarianRequestClass<CLibrarianReq_KeepAlive>
{
public:
    static CLibrarianRequestType ms_type;

    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;
    // True only for an OK response.
    bool HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse) override;
};
