/*
 * Answers PetitionForget by asking the librarian to drop the petition with the kept token. It
 * replies OK, or Error with the token in the text. On the client side any response that is not an
 * Error counts as success.
 */
#include "quillmoor/protocol/CLibrarianReq_PetitionForget.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/protocol/CLibrarianRes_OK.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

CLibrarianRequestType CLibrarianReq_PetitionForget::ms_type("PetitionForget",
                                                            &CLibrarianReq_PetitionForget::CreateDefault);

std::shared_ptr<CLibrarianReq_PetitionForget> CLibrarianReq_PetitionForget::Create(std::int32_t nPetitionToken)
{
    return std::make_shared<CLibrarianReq_PetitionForget>(nPetitionToken);
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_PetitionForget::Respond(CLibrarianBase* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return MissingLibrarianReply();
    // The token is not checked here: a -1 or unknown token goes to the librarian as it is, and a
    // failure of that call becomes the Error reply.
    if (KR_CALL_FAILED(pLibrarian->RequestPetitionForget(m_nPetitionToken)))
        return CLibrarianRes_Error::Create("Failed to request forgetting petition %d", m_nPetitionToken);
    return ReplyOrError(CLibrarianResponse::NewReply<CLibrarianRes_OK>(),
                        CKRString::FormatString("Failed to create a response for forgetting petition %d",
                                                m_nPetitionToken));
}

bool CLibrarianReq_PetitionForget::HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse)
{
    if (KR_HANDED_IN_NULL(spResponse))
        return false;
    // No particular response kind is needed here, unlike the status request: an OK or any other
    // non-Error reply gives true.
    return !spResponse->IsError();
}
