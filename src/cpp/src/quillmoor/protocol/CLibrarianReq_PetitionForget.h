#pragma once
// The "PetitionForget" request: the librarian drops the petition; answered OK.

#include "quillmoor/protocol/CLibrarianReq_TokenRequest.h"

class CLibrarianReq_PetitionForget
    : public CLibrarianRequestClass<CLibrarianReq_PetitionForget, CLibrarianReq_TokenRequest>
{
public:
    static CLibrarianRequestType ms_type;

    using CMessageClass::CMessageClass;
    // A new request about the petition with this token.
    static std::shared_ptr<CLibrarianReq_PetitionForget> Create(std::int32_t nPetitionToken);

    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;
    // True for any response that is not an Error response.
    bool HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse) override;
};
