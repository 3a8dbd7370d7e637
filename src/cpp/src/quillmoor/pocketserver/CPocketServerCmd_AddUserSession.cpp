/*
 * Registers "add_user_session" with its factory. It reads the session token and then the user
 * name, after the base command's members, and on Execute passes both to the server's
 * AddUserSession.
 */
#include "quillmoor/pocketserver/CPocketServerCmd_AddUserSession.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/internal/PocketServerMemberNames.h"

CPocketServerCommandType CPocketServerCmd_AddUserSession::ms_type("add_user_session", &CPocketServerCmd_AddUserSession::CreateDefault);

bool CPocketServerCmd_AddUserSession::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    if (KR_CALL_FAILED(CPocketServerCommand::FromJSON(rMsg, pStrError)))
        return false;
    // Reading stops at the first member that fails, and members read before it stay set.
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, SZ_SESSION_TOKEN, m_strSessionToken, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, SZ_USER_NAME, m_strUserName, pStrError)))
        return false;
    return true;
}

bool CPocketServerCmd_AddUserSession::Execute(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    // The server's false comes back as this command's failure.
    if (KR_CALL_FAILED(pPocketServer->AddUserSession(m_strSessionToken, m_strUserName)))
        return false;
    return true;
}
