#include "quillmoor/pocketserver/CPocketServerCmd_Save.h"

CPocketServerCommandType CPocketServerCmd_Save::ms_type("save", &CPocketServerCmd_Save::CreateDefault);
