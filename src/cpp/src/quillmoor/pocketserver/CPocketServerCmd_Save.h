#pragma once
// The pocket-server command "save"; for now only its type object and default state.

#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_Save : public CPocketServerCommandClass<CPocketServerCmd_Save>
{
public:
    static CPocketServerCommandType ms_type;
};
