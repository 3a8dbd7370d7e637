/*
 * Serializes the Petition response, which carries the token of the petition the librarian opened:
 * "type" through the base, then "token".
 */
#include "quillmoor/protocol/CLibrarianRes_Petition.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

CLibrarianResponseType CLibrarianRes_Petition::ms_type("Petition", &CLibrarianRes_Petition::CreateDefault);

bool CLibrarianRes_Petition::ToJSON(CJSONObject& rResponse) const
{
    if (KR_CALL_FAILED(CLibrarianResponse::ToJSON(rResponse)))
        return false;
    // SZ_TOKEN is also the key CLibrarianReq_TokenRequest writes, so a petition's token has one
    // name in both requests and replies.
    if (KR_CALL_FAILED(JSON_SetPropValue(rResponse, SZ_TOKEN, m_nToken)))
        return false;
    return true;
}

bool CLibrarianRes_Petition::FromJSON(const CJSONObject& rResponse)
{
    if (KR_CALL_FAILED(CLibrarianResponse::FromJSON(rResponse)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rResponse, SZ_TOKEN, m_nToken)))
        return false;
    return true;
}
