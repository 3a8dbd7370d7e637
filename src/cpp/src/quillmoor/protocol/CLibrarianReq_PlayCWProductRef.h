#pragma once
// The "PlayCWProductRef" request: a petition to make the referenced content ready to play.

#include "quillmoor/protocol/CLibrarianReq_ProductRefPetition.h"

class CLibrarianReq_PlayCWProductRef : public CLibrarianRequestClass<CLibrarianReq_PlayCWProductRef, CLibrarianReq_ProductRefPetition>
{
public:
    static CLibrarianRequestType ms_type;

    using CMessageClass::CMessageClass;

    static std::shared_ptr<CLibrarianReq_PlayCWProductRef> Create(const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData);

    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;
};
