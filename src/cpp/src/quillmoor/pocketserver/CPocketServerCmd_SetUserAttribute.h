#pragma once
// The pocket-server command "set_user_attribute"; for now only its type object and default state.

#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_SetUserAttribute : public CPocketServerCommandClass<CPocketServerCmd_SetUserAttribute>
{
public:
    static CPocketServerCommandType ms_type;
};
