#pragma once
// The "AuthorizeRepairProduct" request: a petition to authorise the repair of the named product.

#include "quillmoor/protocol/CLibrarianReq_ProductPetition.h"

class CLibrarianReq_AuthorizeRepairProduct : public CLibrarianRequestClass<CLibrarianReq_AuthorizeRepairProduct, CLibrarianReq_ProductPetition>
{
public:
    static CLibrarianRequestType ms_type;

    using CMessageClass::CMessageClass;

    static std::shared_ptr<CLibrarianReq_AuthorizeRepairProduct> Create(const CKRString& rStrProduct, const CCWConnectData& rCWConnectData);

    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;
};
