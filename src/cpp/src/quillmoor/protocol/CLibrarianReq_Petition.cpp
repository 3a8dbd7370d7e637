/*
 * Keeps the token from a Petition response and builds that response for the petition subclasses.
 */
#include "quillmoor/protocol/CLibrarianReq_Petition.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianRes_Petition.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

bool CLibrarianReq_Petition::HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse)
{
    if (KR_HANDED_IN_NULL(spResponse))
        return false;
    // As yields null for any other kind of response, which returns false before the token is
    // touched. An Error response therefore leaves -1 or the earlier token in place.
    const CLibrarianRes_Petition* pStatusResponse = spResponse->As<CLibrarianRes_Petition>();
    if (KR_IS_NULL(pStatusResponse))
        return false;
    m_nPetitionToken = pStatusResponse->GetToken();
    return true;
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_Petition::PetitionReply(std::int32_t nPetitionToken,
                                                                          const CKRString& strCreateFailed)
{
    return ReplyOrError(CLibrarianResponse::NewReply<CLibrarianRes_Petition>(nPetitionToken), strCreateFailed);
}
