/*
 * Registers "remove_user_session" with its factory. It reads the session token after the base
 * command's members, and on Execute passes it to the server's RemoveUserSession.
 */
#include "quillmoor/pocketserver/CPocketServerCmd_RemoveUserSession.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/internal/PocketServerMemberNames.h"

CPocketServerCommandType CPocketServerCmd_RemoveUserSession::ms_type("remove_user_session", &CPocketServerCmd_RemoveUserSession::CreateDefault);

bool CPocketServerCmd_RemoveUserSession::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    if (KR_CALL_FAILED(CPocketServerCommand::FromJSON(rMsg, pStrError)))
        return false;
    // A missing or unreadable token fails the read, with its text in pStrError.
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, SZ_SESSION_TOKEN, m_strSessionToken, pStrError)))
        return false;
    return true;
}

bool CPocketServerCmd_RemoveUserSession::Execute(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    // The server's false comes back as this command's failure.
    if (KR_CALL_FAILED(pPocketServer->RemoveUserSession(m_strSessionToken)))
        return false;
    return true;
}
