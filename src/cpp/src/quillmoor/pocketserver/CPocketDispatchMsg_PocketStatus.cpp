/*
 * Builds the pocket_status message; both its log line and its JSON carry the status as the text
 * ToString gives.
 */
#include "quillmoor/pocketserver/CPocketDispatchMsg_PocketStatus.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

std::shared_ptr<CPocketDispatchMsg_PocketStatus> CPocketDispatchMsg_PocketStatus::Create(POCKET_SERVER_STATUS eStatus)
{
    return MakeMessage<CPocketDispatchMsg_PocketStatus>(eStatus);
}

CKRString CPocketDispatchMsg_PocketStatus::DescribeForLog() const
{
    // The base form with the status added in parentheses, so a lost status change can be told
    // apart.
    return CKRString::FormatString("%s message (%s)", GetTypeName(), ToString(m_eStatus));
}

bool CPocketDispatchMsg_PocketStatus::ToJSON(CJSONObject& rMsg) const
{
    if (KR_CALL_FAILED(CPocketDispatchMessage::ToJSON(rMsg)))
        return false;
    // The status text is written after "type", and the second argument names the call where it
    // fails.
    if (KR_CALL_FAILED_NAMED(JSON_SetPropValue(rMsg, SZ_STATUS, CKRString(ToString(m_eStatus))),
                             "JSON_SetPropValue(rMsg, SZ_STATUS, ToString(m_eStatus))"))
        return false;
    return true;
}
