#pragma once
// The pocket-server command "add_user_session"; for now only its type object and default state.

#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_AddUserSession : public CPocketServerCommandClass<CPocketServerCmd_AddUserSession>
{
public:
    static CPocketServerCommandType ms_type;
};
