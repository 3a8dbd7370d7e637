/*
 * The suspend_pocket command carries no arguments. FromJSON only checks "command", and Execute
 * asks the pocket server to suspend; before the pocket is ready, that only marks the suspend to
 * follow READY.
 */
#include "quillmoor/pocketserver/CPocketServerCmd_SuspendPocket.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocketserver/CPocketServer.h"

CPocketServerCommandType CPocketServerCmd_SuspendPocket::ms_type("suspend_pocket", &CPocketServerCmd_SuspendPocket::CreateDefault);

bool CPocketServerCmd_SuspendPocket::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    if (KR_CALL_FAILED(CPocketServerCommand::FromJSON(rMsg, pStrError)))
        return false;
    return true;
}

bool CPocketServerCmd_SuspendPocket::Execute(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    if (KR_CALL_FAILED(pPocketServer->SuspendPocket()))
        return false;
    return true;
}
