// The command registry's list lives beside the commands, which belong to the pocket server.

#include "quillmoor/protocol/CPocketServerCommandType.h"

#include "quillmoor/pocketserver/CPocketServerCmd_AddMemcacheData.h"
#include "quillmoor/pocketserver/CPocketServerCmd_AddUserSession.h"
#include "quillmoor/pocketserver/CPocketServerCmd_RemoveUserSession.h"
#include "quillmoor/pocketserver/CPocketServerCmd_Save.h"
#include "quillmoor/pocketserver/CPocketServerCmd_SetServerAttribute.h"
#include "quillmoor/pocketserver/CPocketServerCmd_SetUserAttribute.h"
#include "quillmoor/pocketserver/CPocketServerCmd_StartPocket.h"
#include "quillmoor/pocketserver/CPocketServerCmd_StopPocket.h"
#include "quillmoor/pocketserver/CPocketServerCmd_SuspendPocket.h"

// Registers every command type in one call. A command whose type is not listed here cannot be made
// by name in CreateAndExecute and fails at the registry. CPocketServerLib calls this after the
// platform library has started, and UnregisterAllTypes empties the registry again at clean-up.
// Adding a command means including its header and adding its GetStaticType to this list.
bool CPocketServerCommandType::RegisterAllTypes()
{
    // "add_memcache_data" comes last, after "suspend_pocket".
    return RegisterTypes({
        CPocketServerCmd_AddUserSession::GetStaticType(),
        CPocketServerCmd_RemoveUserSession::GetStaticType(),
        CPocketServerCmd_Save::GetStaticType(),
        CPocketServerCmd_SetServerAttribute::GetStaticType(),
        CPocketServerCmd_SetUserAttribute::GetStaticType(),
        CPocketServerCmd_StartPocket::GetStaticType(),
        CPocketServerCmd_StopPocket::GetStaticType(),
        CPocketServerCmd_SuspendPocket::GetStaticType(),
        CPocketServerCmd_AddMemcacheData::GetStaticType(),
    });
}
