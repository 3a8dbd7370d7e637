#pragma once
// The "StatusOfRepairProduct" request: a petition to follow what repairing the named product would take.

#include "quillmoor/protocol/CLibrarianReq_ProductPetition.h"

class CLibrarianReq_StatusOfRepairProduct : public CLibrarianRequestClass<CLibrarianReq_StatusOfRepairProduct, CLibrarianReq_ProductPetition>
{
public:
    static CLibrarianRequestType ms_type;

    using CMessageClass::CMessageClass;

    static std::shared_ptr<CLibrarianReq_StatusOfRepairProduct> Create(const CKRString& rStrProduct, const CCWConnectData& rCWConnectData);

    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;
};
