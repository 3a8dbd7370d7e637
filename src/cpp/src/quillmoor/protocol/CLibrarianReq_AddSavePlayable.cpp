/*
 * Serialises the AddSavePlayable petition as the base request fields followed by the save
 * description's own members. Respond asks the librarian to add the save and returns a Petition
 * response carrying the new token, or an Error response naming the description.
 */
#include "quillmoor/protocol/CLibrarianReq_AddSavePlayable.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

// Pairs the wire name with CreateDefault, so an empty request of this kind can be built and then
// filled by FromJSON.
CLibrarianRequestType CLibrarianReq_AddSavePlayable::ms_type("AddSavePlayable",
                                                             &CLibrarianReq_AddSavePlayable::CreateDefault);

std::shared_ptr<CLibrarianReq_AddSavePlayable> CLibrarianReq_AddSavePlayable::Create(
    const CSavePlayableDesc& rSavePlayableDesc)
{
    return std::make_shared<CLibrarianReq_AddSavePlayable>(rSavePlayableDesc);
}

// The base writes first, so the description's members come after "type"; any failing step stops
// the write with false.
bool CLibrarianReq_AddSavePlayable::ToJSON(CJSONObject& rRequest) const
{
    if (KR_CALL_FAILED(CLibrarianRequest::ToJSON(rRequest)))
        return false;
    if (KR_CALL_FAILED(m_objDesc.ToJSON(rRequest)))
        return false;
    return true;
}

bool CLibrarianReq_AddSavePlayable::FromJSON(const CJSONObject& rRequest, CKRString& rStrError)
{
    if (KR_CALL_FAILED(CLibrarianRequest::FromJSON(rRequest, rStrError)))
        return false;
    if (KR_CALL_FAILED(m_objDesc.FromJSON(rRequest, &rStrError)))
        return false;
    return true;
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_AddSavePlayable::Respond(CLibrarianBase* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return MissingLibrarianReply();
    // The text is formatted once, so both failure texts name the same description. The token
    // starts at -1 and reaches PetitionReply only after the librarian call has succeeded.
    const CKRString strDesc = m_objDesc.GetPlayableDesc().ToString();
    std::int32_t nPetitionToken = -1;
    if (KR_CALL_FAILED(pLibrarian->PetitionAddSavePlayable(&nPetitionToken, m_objDesc)))
        return CLibrarianRes_Error::Create("Failed to request add save playable %s.", strDesc.c_str());
    return PetitionReply(nPetitionToken, CKRString::FormatString(
                                             "Failed to create a response for add save playable %s.", strDesc.c_str()));
}

bool CLibrarianReq_AddSavePlayable::UpdateProxyCredentials(const CProxyCredentials&)
{
    return true;
}
