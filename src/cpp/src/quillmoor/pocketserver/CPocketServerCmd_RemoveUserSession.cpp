#include "quillmoor/pocketserver/CPocketServerCmd_RemoveUserSession.h"

CPocketServerCommandType CPocketServerCmd_RemoveUserSession::ms_type("remove_user_session", &CPocketServerCmd_RemoveUserSession::CreateDefault);
