#include "quillmoor/pocketserver/CPocketServerCmd_AddMemcacheData.h"

CPocketServerCommandType CPocketServerCmd_AddMemcacheData::ms_type("add_memcache_data", &CPocketServerCmd_AddMemcacheData::CreateDefault);
