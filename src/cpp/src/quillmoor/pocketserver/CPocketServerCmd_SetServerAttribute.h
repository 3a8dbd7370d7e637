#pragma once
// The pocket-server command "set_server_attribute"; for now only its type object and default state.

#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_SetServerAttribute : public CPocketServerCommandClass<CPocketServerCmd_SetServerAttribute>
{
public:
    static CPocketServerCommandType ms_type;
};
