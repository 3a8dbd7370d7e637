#pragma once
// The pocket-server command "remove_user_session": removes a user's session from the running game.

#include "krcommon/CKRString.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_RemoveUserSession : public CPocketServerCommandClass<CPocketServerCmd_RemoveUserSession>
{
public:
    static CPocketServerCommandType ms_type;

    bool FromJSON(const CJSONObject& rMsg, CKRString* pStrError) override;
    bool Execute(CPocketServer* pPocketServer) override;

private:
    CKRString m_strSessionToken;
};
