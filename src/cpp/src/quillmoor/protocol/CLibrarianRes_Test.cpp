/*
 * Serializes the Test response, the payload the librarian sends back, as "type" followed by
 * "payload".
 */
#include "quillmoor/protocol/CLibrarianRes_Test.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

CLibrarianResponseType CLibrarianRes_Test::ms_type("Test", &CLibrarianRes_Test::CreateDefault);

bool CLibrarianRes_Test::ToJSON(CJSONObject& rResponse) const
{
    if (KR_CALL_FAILED(CLibrarianResponse::ToJSON(rResponse)))
        return false;
    // SZ_PAYLOAD is shared with the Test request, so the echoed text travels under the same key in
    // both directions.
    if (KR_CALL_FAILED(JSON_SetPropValue(rResponse, SZ_PAYLOAD, m_strPayload)))
        return false;
    return true;
}

bool CLibrarianRes_Test::FromJSON(const CJSONObject& rResponse)
{
    if (KR_CALL_FAILED(CLibrarianResponse::FromJSON(rResponse)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rResponse, SZ_PAYLOAD, m_strPayload)))
        return false;
    return true;
}
