/*
 * Gives dispatch messages their default behaviour: the JSON object gets only "type" from
 * GetTypeName, the log line names the type, and nothing runs before or after the send.
 */
#include "quillmoor/pocketserver/CPocketDispatchMessage.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

bool CPocketDispatchMessage::ToJSON(CJSONObject& rMsg) const
{
    const char* szTypeName = GetTypeName();
    // A subclass that names no type writes nothing, and the message fails to serialise.
    if (KR_IS_NULL(szTypeName))
        return false;
    const CKRString strTypeName(szTypeName);
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, "type", strTypeName)))
        return false;
    return true;
}

CKRString CPocketDispatchMessage::DescribeForLog() const
{
    return CKRString::FormatString("%s message", GetTypeName());
}

bool CPocketDispatchMessage::PreSendExecute(CPocketServer*)
{
    return true;
}

bool CPocketDispatchMessage::PostSendExecute(CPocketServer*)
{
    return true;
}
