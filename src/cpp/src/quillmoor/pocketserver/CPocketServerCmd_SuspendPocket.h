#pragma once
// The pocket-server command "suspend_pocket"; for now only its type object and default state.

#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_SuspendPocket : public CPocketServerCommandClass<CPocketServerCmd_SuspendPocket>
{
public:
    static CPocketServerCommandType ms_type;
};
