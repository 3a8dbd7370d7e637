#include "quillmoor/pocketserver/CPocketServerCmd_AddUserSession.h"

CPocketServerCommandType CPocketServerCmd_AddUserSession::ms_type("add_user_session", &CPocketServerCmd_AddUserSession::CreateDefault);
