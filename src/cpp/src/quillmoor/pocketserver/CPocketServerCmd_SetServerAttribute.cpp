#include "quillmoor/pocketserver/CPocketServerCmd_SetServerAttribute.h"

CPocketServerCommandType CPocketServerCmd_SetServerAttribute::ms_type("set_server_attribute", &CPocketServerCmd_SetServerAttribute::CreateDefault);
