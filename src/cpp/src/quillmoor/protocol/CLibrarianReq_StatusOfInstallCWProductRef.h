#pragma once
// The "StatusOfInstallCWProductRef" request: a petition to follow what installing the referenced content would take, without starting it.

#include "quillmoor/protocol/CLibrarianReq_ProductRefPetition.h"

class CLibrarianReq_StatusOfInstallCWProductRef : public CLibrarianRequestClass<CLibrarianReq_StatusOfInstallCWProductRef, CLibrarianReq_ProductRefPetition>
{
public:
    static CLibrarianRequestType ms_type;

    using CMessageClass::CMessageClass;

    static std::shared_ptr<CLibrarianReq_StatusOfInstallCWProductRef> Create(const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData);

    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;
};
