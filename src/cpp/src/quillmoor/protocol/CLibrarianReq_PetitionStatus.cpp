/*
 * Carries a status query for one petition. On the librarian side, Respond fills a fresh
 * CChangePlanStatus from the librarian and wraps it in a ChangePlanStatus response. On the client
 * side, HandleResponse copies the status out of that response so that GetStatus can return it.
 */
#include "quillmoor/protocol/CLibrarianReq_PetitionStatus.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/protocol/CLibrarianRes_ChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

CLibrarianRequestType CLibrarianReq_PetitionStatus::ms_type("PetitionStatus",
                                                            &CLibrarianReq_PetitionStatus::CreateDefault);

std::shared_ptr<CLibrarianReq_PetitionStatus> CLibrarianReq_PetitionStatus::Create(std::int32_t nPetitionToken)
{
    return std::make_shared<CLibrarianReq_PetitionStatus>(nPetitionToken);
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_PetitionStatus::Respond(CLibrarianBase* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return MissingLibrarianReply();
    // The status is fresh on each call, so nothing from an earlier query reaches the reply. It is
    // sent only when RequestPetitionStatus succeeded.
    CChangePlanStatus objStatus;
    if (KR_CALL_FAILED(pLibrarian->RequestPetitionStatus(m_nPetitionToken, &objStatus)))
        return CLibrarianRes_Error::Create("Failed to request the status of petition %d", m_nPetitionToken);
    return ReplyOrError(CLibrarianResponse::NewReply<CLibrarianRes_ChangePlanStatus>(objStatus),
                        CKRString::FormatString("Failed to create a response requesting status of petition %d",
                                                m_nPetitionToken));
}

bool CLibrarianReq_PetitionStatus::HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse)
{
    if (KR_HANDED_IN_NULL(spResponse))
        return false;
    // Any other kind of response, Error included, gives false and leaves the previously kept
    // status untouched.
    const CLibrarianRes_ChangePlanStatus* pStatusResponse = spResponse->As<CLibrarianRes_ChangePlanStatus>();
    if (KR_IS_NULL(pStatusResponse))
        return false;
    m_objStatus = pStatusResponse->GetStatus();
    return true;
}
