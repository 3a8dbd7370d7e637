/*
 * Reads a set_user_attribute command in three steps: the base check of "command", then the session
 * token, then the attribute name and value. It stops at the first failure. Execute forwards all
 * three to the pocket server, which refuses an empty token or name, or a pocket that is not yet
 * ready.
 */
#include "quillmoor/pocketserver/CPocketServerCmd_SetUserAttribute.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/internal/PocketServerMemberNames.h"

CPocketServerCommandType CPocketServerCmd_SetUserAttribute::ms_type("set_user_attribute", &CPocketServerCmd_SetUserAttribute::CreateDefault);

bool CPocketServerCmd_SetUserAttribute::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    if (KR_CALL_FAILED(CPocketServerCommand::FromJSON(rMsg, pStrError)))
        return false;
    // Without a session token, the attribute is never read.
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, SZ_SESSION_TOKEN, m_strSessionToken, pStrError)))
        return false;
    if (KR_CALL_FAILED(m_objAttribute.FromJSON(rMsg, pStrError)))
        return false;
    return true;
}

bool CPocketServerCmd_SetUserAttribute::Execute(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    if (KR_CALL_FAILED(
            pPocketServer->SetUserAttribute(m_strSessionToken, m_objAttribute.GetName(), m_objAttribute.GetValue())))
        return false;
    return true;
}
