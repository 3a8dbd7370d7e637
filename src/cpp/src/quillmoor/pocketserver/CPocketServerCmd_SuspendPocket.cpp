#include "quillmoor/pocketserver/CPocketServerCmd_SuspendPocket.h"

CPocketServerCommandType CPocketServerCmd_SuspendPocket::ms_type("suspend_pocket", &CPocketServerCmd_SuspendPocket::CreateDefault);
