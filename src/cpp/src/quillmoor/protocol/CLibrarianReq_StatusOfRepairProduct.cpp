/*
 * Registers the StatusOfRepairProduct request under its name. On the librarian side it passes the
 * stored product name and connect data to the librarian's petition call and leaves the reply to
 * Reply.
 */
#include "quillmoor/protocol/CLibrarianReq_StatusOfRepairProduct.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

CLibrarianRequestType CLibrarianReq_StatusOfRepairProduct::ms_type("StatusOfRepairProduct", &CLibrarianReq_StatusOfRepairProduct::CreateDefault);

std::shared_ptr<CLibrarianReq_StatusOfRepairProduct> CLibrarianReq_StatusOfRepairProduct::Create(const CKRString& rStrProduct, const CCWConnectData& rCWConnectData)
{
    return std::make_shared<CLibrarianReq_StatusOfRepairProduct>(rStrProduct, rCWConnectData);
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_StatusOfRepairProduct::Respond(CLibrarianBase* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return MissingLibrarianReply();
    std::int32_t nPetitionToken = -1;
    // A failed call does not return early: Reply gets false and the token as it stands, which is
    // -1 unless the call wrote one.
    const bool bPetitioned =
        !KR_CALL_FAILED(pLibrarian->PetitionStatusOfRepairProduct(&nPetitionToken, m_strProduct, m_objConnectData));
    return Reply(bPetitioned, nPetitionToken);
}
