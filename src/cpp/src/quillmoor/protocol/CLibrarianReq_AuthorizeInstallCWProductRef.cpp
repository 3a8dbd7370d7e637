/*
 * Writes and reads the AuthorizeInstallCWProductRef petition as the product-reference fields plus
 * a boolean "force_update". Respond asks the librarian to authorise the install with the
 * reference, the connect data and the flag. The shared Reply of the product-reference base turns
 * the outcome into a Petition or Error response.
 */
#include "quillmoor/protocol/CLibrarianReq_AuthorizeInstallCWProductRef.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

CLibrarianRequestType CLibrarianReq_AuthorizeInstallCWProductRef::ms_type(
    "AuthorizeInstallCWProductRef", &CLibrarianReq_AuthorizeInstallCWProductRef::CreateDefault);

// The reference and connect data go to the product-reference base through CMessageClass; only the
// flag is kept here.
CLibrarianReq_AuthorizeInstallCWProductRef::CLibrarianReq_AuthorizeInstallCWProductRef(
    const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData, bool bForceUpdate)
    : CMessageClass(rProductRef, rCWConnectData), m_bForceUpdate(bForceUpdate)
{
}

std::shared_ptr<CLibrarianReq_AuthorizeInstallCWProductRef> CLibrarianReq_AuthorizeInstallCWProductRef::Create(
    const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData, bool bForceUpdate)
{
    return std::make_shared<CLibrarianReq_AuthorizeInstallCWProductRef>(rProductRef, rCWConnectData, bForceUpdate);
}

bool CLibrarianReq_AuthorizeInstallCWProductRef::ToJSON(CJSONObject& rRequest) const
{
    // The base writes "type", the reference and the connect data, so "force_update" comes last;
    // FromJSON reads the fields back in the same order.
    if (KR_CALL_FAILED(CLibrarianReq_ProductRefPetition::ToJSON(rRequest)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rRequest, SZ_FORCE_UPDATE, m_bForceUpdate)))
        return false;
    return true;
}

bool CLibrarianReq_AuthorizeInstallCWProductRef::FromJSON(const CJSONObject& rRequest, CKRString& rStrError)
{
    if (KR_CALL_FAILED(CLibrarianReq_ProductRefPetition::FromJSON(rRequest, rStrError)))
        return false;
    // No JSON_HasProp check guards this read, so the helper's result alone decides whether the
    // request parses.
    if (KR_CALL_FAILED(JSON_GetPropValue(rRequest, SZ_FORCE_UPDATE, m_bForceUpdate, &rStrError)))
        return false;
    return true;
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_AuthorizeInstallCWProductRef::Respond(CLibrarianBase* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return MissingLibrarianReply();
    std::int32_t nPetitionToken = -1;
    // The call's success is folded into bPetitioned. Reply picks the Error text when it is false
    // and otherwise wraps nPetitionToken in a Petition response.
    const bool bPetitioned = !KR_CALL_FAILED(pLibrarian->PetitionAuthorizeInstallCWProductRef(
        &nPetitionToken, m_objProductRef, m_objConnectData, m_bForceUpdate));
    return Reply(bPetitioned, nPetitionToken);
}
