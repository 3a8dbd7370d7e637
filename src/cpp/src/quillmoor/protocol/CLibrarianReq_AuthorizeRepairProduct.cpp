/*
 * Answers the AuthorizeRepairProduct petition by asking the librarian to authorise repairing the
 * named product with the kept connect data. Its JSON form is the product-petition base's "product"
 * followed by the connect data.
 */
#include "quillmoor/protocol/CLibrarianReq_AuthorizeRepairProduct.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

CLibrarianRequestType CLibrarianReq_AuthorizeRepairProduct::ms_type("AuthorizeRepairProduct", &CLibrarianReq_AuthorizeRepairProduct::CreateDefault);

std::shared_ptr<CLibrarianReq_AuthorizeRepairProduct> CLibrarianReq_AuthorizeRepairProduct::Create(const CKRString& rStrProduct, const CCWConnectData& rCWConnectData)
{
    return std::make_shared<CLibrarianReq_AuthorizeRepairProduct>(rStrProduct, rCWConnectData);
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_AuthorizeRepairProduct::Respond(CLibrarianBase* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return MissingLibrarianReply();
    // Reply uses the token only when the call succeeded, so the starting -1 never goes into a
    // Petition response after a failure.
    std::int32_t nPetitionToken = -1;
    const bool bPetitioned =
        !KR_CALL_FAILED(pLibrarian->PetitionAuthorizeRepairProduct(&nPetitionToken, m_strProduct, m_objConnectData));
    return Reply(bPetitioned, nPetitionToken);
}
