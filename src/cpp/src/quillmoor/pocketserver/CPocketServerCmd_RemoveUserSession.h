#pragma once
// The pocket-server command "remove_user_session"; for now only its type object and default state.

#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_RemoveUserSession : public CPocketServerCommandClass<CPocketServerCmd_RemoveUserSession>
{
public:
    static CPocketServerCommandType ms_type;
};
