#pragma once
// The pocket-server command "stop_pocket"; for now only its type object and default state.

#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_StopPocket : public CPocketServerCommandClass<CPocketServerCmd_StopPocket>
{
public:
    static CPocketServerCommandType ms_type;
};
