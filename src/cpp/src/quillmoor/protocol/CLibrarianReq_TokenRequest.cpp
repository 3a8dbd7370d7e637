/*
 * Serializes the petition token shared by requests about an open petition: "type" through the
 * base, then "token".
 */
#include "quillmoor/protocol/CLibrarianReq_TokenRequest.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianRes_Petition.h"
#include "quillmoor/json/JSONHelpers.h"

bool CLibrarianReq_TokenRequest::ToJSON(CJSONObject& rRequest) const
{
    if (KR_CALL_FAILED(CLibrarianRequest::ToJSON(rRequest)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rRequest, SZ_TOKEN, m_nPetitionToken)))
        return false;
    return true;
}

bool CLibrarianReq_TokenRequest::FromJSON(const CJSONObject& rRequest, CKRString& rStrError)
{
    if (KR_CALL_FAILED(CLibrarianRequest::FromJSON(rRequest, rStrError)))
        return false;
    // Reading stops at the first failure, so a bad "type" leaves the token untouched, and
    // rStrError gets the helper's message.
    if (KR_CALL_FAILED(JSON_GetPropValue(rRequest, SZ_TOKEN, m_nPetitionToken, &rStrError)))
        return false;
    return true;
}
