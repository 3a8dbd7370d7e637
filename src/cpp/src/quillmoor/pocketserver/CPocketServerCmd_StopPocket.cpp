#include "quillmoor/pocketserver/CPocketServerCmd_StopPocket.h"

CPocketServerCommandType CPocketServerCmd_StopPocket::ms_type("stop_pocket", &CPocketServerCmd_StopPocket::CreateDefault);
