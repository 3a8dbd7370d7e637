/*
 * Registers the StatusOfInstallCWProductRef request under its name. On the librarian side it
 * forwards the stored product reference and connect data to the librarian's petition call, then
 * hands the outcome and token to Reply.
 */
#include "quillmoor/protocol/CLibrarianReq_StatusOfInstallCWProductRef.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

CLibrarianRequestType CLibrarianReq_StatusOfInstallCWProductRef::ms_type("StatusOfInstallCWProductRef", &CLibrarianReq_StatusOfInstallCWProductRef::CreateDefault);

std::shared_ptr<CLibrarianReq_StatusOfInstallCWProductRef> CLibrarianReq_StatusOfInstallCWProductRef::Create(const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData)
{
    return std::make_shared<CLibrarianReq_StatusOfInstallCWProductRef>(rProductRef, rCWConnectData);
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_StatusOfInstallCWProductRef::Respond(CLibrarianBase* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return MissingLibrarianReply();
    // Starts at -1 and keeps that value unless the petition call writes a token.
    std::int32_t nPetitionToken = -1;
    const bool bPetitioned =
        !KR_CALL_FAILED(pLibrarian->PetitionStatusOfInstallCWProductRef(&nPetitionToken, m_objProductRef, m_objConnectData));
    return Reply(bPetitioned, nPetitionToken);
}
