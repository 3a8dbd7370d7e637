#pragma once
// The pocket-server command "add_user_session": adds a user's session to the running game.

#include "krcommon/CKRString.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_AddUserSession : public CPocketServerCommandClass<CPocketServerCmd_AddUserSession>
{
public:
    static CPocketServerCommandType ms_type;

    bool FromJSON(const CJSONObject& rMsg, CKRString* pStrError) override;
    bool Execute(CPocketServer* pPocketServer) override;

private:
    CKRString m_strSessionToken;
    CKRString m_strUserName;
};
