#include "quillmoor/pocketserver/CPocketServerCmd_StartPocket.h"

CPocketServerCommandType CPocketServerCmd_StartPocket::ms_type("start_pocket", &CPocketServerCmd_StartPocket::CreateDefault);
