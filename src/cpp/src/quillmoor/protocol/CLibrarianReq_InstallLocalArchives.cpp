/*
 * Writes, reads and answers the InstallLocalArchives petition. The folder and the wipe flag are
 * optional on the wire: ToJSON leaves both out when the folder is empty, and FromJSON fills only
 * the members whose keys are present. Respond asks the librarian to authorise the install from the
 * folder. It returns a Petition response with the token, or an Error response quoting the folder.
 */
#include "quillmoor/protocol/CLibrarianReq_InstallLocalArchives.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

CLibrarianRequestType CLibrarianReq_InstallLocalArchives::ms_type("InstallLocalArchives",
                                                                  &CLibrarianReq_InstallLocalArchives::CreateDefault);

std::shared_ptr<CLibrarianReq_InstallLocalArchives> CLibrarianReq_InstallLocalArchives::Create(
    const CKRString& rStrArchivesDir, bool bForceWipeContent)
{
    return std::make_shared<CLibrarianReq_InstallLocalArchives>(rStrArchivesDir, bForceWipeContent);
}

bool CLibrarianReq_InstallLocalArchives::ToJSON(CJSONObject& rRequest) const
{
    if (KR_CALL_FAILED(CLibrarianRequest::ToJSON(rRequest)))
        return false;
    // An empty folder drops the wipe flag as well: a request holding ("", true) goes out as "type"
    // alone and reads back as ("", false).
    if (m_strArchivesDir.empty())
        return true;
    if (KR_CALL_FAILED(JSON_SetPropValue(rRequest, SZ_ARCHIVES_DIR, m_strArchivesDir)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rRequest, SZ_FORCE_WIPE_CONTENT, m_bForceWipeContent)))
        return false;
    return true;
}

bool CLibrarianReq_InstallLocalArchives::FromJSON(const CJSONObject& rRequest, CKRString& rStrError)
{
    if (KR_CALL_FAILED(CLibrarianRequest::FromJSON(rRequest, rStrError)))
        return false;
    // Each key is optional. An absent key keeps the member's current value, which on a request
    // from CreateDefault is an empty folder or false.
    if (JSON_HasProp(rRequest, SZ_ARCHIVES_DIR) &&
        KR_CALL_FAILED(JSON_GetPropValue(rRequest, SZ_ARCHIVES_DIR, m_strArchivesDir, &rStrError)))
        return false;
    if (JSON_HasProp(rRequest, SZ_FORCE_WIPE_CONTENT) &&
        KR_CALL_FAILED(JSON_GetPropValue(rRequest, SZ_FORCE_WIPE_CONTENT, m_bForceWipeContent, &rStrError)))
        return false;
    return true;
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_InstallLocalArchives::Respond(CLibrarianBase* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return MissingLibrarianReply();
    std::int32_t nPetitionToken = -1;
    // Only a successful call lets the token reach PetitionReply; on failure the Error text quotes
    // the folder, even when it is empty.
    if (KR_CALL_FAILED(
            pLibrarian->PetitionAuthorizeInstallLocalArchives(&nPetitionToken, m_strArchivesDir, m_bForceWipeContent)))
        return CLibrarianRes_Error::Create("Failed to request install archive dir '%s'.", m_strArchivesDir.c_str());
    return PetitionReply(nPetitionToken,
                         CKRString::FormatString("Failed to create a response for install archive dir '%s'.",
                                                 m_strArchivesDir.c_str()));
}

bool CLibrarianReq_InstallLocalArchives::UpdateProxyCredentials(const CProxyCredentials&)
{
    return true;
}
