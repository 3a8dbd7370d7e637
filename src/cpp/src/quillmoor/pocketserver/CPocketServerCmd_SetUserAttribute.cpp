#include "quillmoor/pocketserver/CPocketServerCmd_SetUserAttribute.h"

CPocketServerCommandType CPocketServerCmd_SetUserAttribute::ms_type("set_user_attribute", &CPocketServerCmd_SetUserAttribute::CreateDefault);
