/*
 * Builds the pocket_error message, whose JSON is "type" followed by "description".
 */
#include "quillmoor/pocketserver/CPocketDispatchMsg_PocketError.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

std::shared_ptr<CPocketDispatchMsg_PocketError> CPocketDispatchMsg_PocketError::Create(const CKRString& rStrErrorMessage)
{
    // Empty when the message cannot be allocated.
    return MakeMessage<CPocketDispatchMsg_PocketError>(rStrErrorMessage);
}

bool CPocketDispatchMsg_PocketError::ToJSON(CJSONObject& rMsg) const
{
    // Stops at the first member that cannot be set.
    if (KR_CALL_FAILED(CPocketDispatchMessage::ToJSON(rMsg)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, SZ_DESCRIPTION, m_strDescription)))
        return false;
    return true;
}
