/*
 * Answers the PlayCWProductRef petition by asking the librarian to make the referenced content
 * playable with the kept connect data. The JSON form and the error texts come from the
 * product-reference base.
 */
#include "quillmoor/protocol/CLibrarianReq_PlayCWProductRef.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

CLibrarianRequestType CLibrarianReq_PlayCWProductRef::ms_type("PlayCWProductRef", &CLibrarianReq_PlayCWProductRef::CreateDefault);

std::shared_ptr<CLibrarianReq_PlayCWProductRef> CLibrarianReq_PlayCWProductRef::Create(const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData)
{
    return std::make_shared<CLibrarianReq_PlayCWProductRef>(rProductRef, rCWConnectData);
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_PlayCWProductRef::Respond(CLibrarianBase* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return MissingLibrarianReply();
    // Reply takes the call's outcome and wraps the token in a Petition response only on success.
    std::int32_t nPetitionToken = -1;
    const bool bPetitioned =
        !KR_CALL_FAILED(pLibrarian->PetitionPlayCWProductRef(&nPetitionToken, m_objProductRef, m_objConnectData));
    return Reply(bPetitioned, nPetitionToken);
}
