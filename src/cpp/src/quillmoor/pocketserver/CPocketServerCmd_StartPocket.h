#pragma once
// The pocket-server command "start_pocket"; for now only its type object and default state.

#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_StartPocket : public CPocketServerCommandClass<CPocketServerCmd_StartPocket>
{
public:
    static CPocketServerCommandType ms_type;
};
