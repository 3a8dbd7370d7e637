#pragma once
// The pocket-server command "add_memcache_data"; for now only its type object and default state.

#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_AddMemcacheData : public CPocketServerCommandClass<CPocketServerCmd_AddMemcacheData>
{
public:
    static CPocketServerCommandType ms_type;
};
