/*
 * Serializes a ChangePlanStatus response: "type" through the base, then the status object writes
 * and reads its own members in the same flat object.
 */
#include "quillmoor/protocol/CLibrarianRes_ChangePlanStatus.h"

#include "quillmoor/QuillmoorLog.h"

CLibrarianResponseType CLibrarianRes_ChangePlanStatus::ms_type("ChangePlanStatus",
                                                               &CLibrarianRes_ChangePlanStatus::CreateDefault);

bool CLibrarianRes_ChangePlanStatus::ToJSON(CJSONObject& rResponse) const
{
    if (KR_CALL_FAILED(CLibrarianResponse::ToJSON(rResponse)))
        return false;
    // The status writes into rResponse itself, so its members sit beside "type" rather than under
    // a key of their own.
    if (KR_CALL_FAILED(m_objStatus.ToJSON(rResponse)))
        return false;
    return true;
}

bool CLibrarianRes_ChangePlanStatus::FromJSON(const CJSONObject& rResponse)
{
    if (KR_CALL_FAILED(CLibrarianResponse::FromJSON(rResponse)))
        return false;
    if (KR_CALL_FAILED(m_objStatus.FromJSON(rResponse)))
        return false;
    return true;
}
