/*
 * The stop_pocket command carries no arguments beyond its name. FromJSON only checks "command",
 * and Execute calls the pocket server's StopPocket, which fails only when no gateway is attached.
 */
#include "quillmoor/pocketserver/CPocketServerCmd_StopPocket.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocketserver/CPocketServer.h"

CPocketServerCommandType CPocketServerCmd_StopPocket::ms_type("stop_pocket", &CPocketServerCmd_StopPocket::CreateDefault);

bool CPocketServerCmd_StopPocket::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    if (KR_CALL_FAILED(CPocketServerCommand::FromJSON(rMsg, pStrError)))
        return false;
    return true;
}

bool CPocketServerCmd_StopPocket::Execute(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    if (KR_CALL_FAILED(pPocketServer->StopPocket()))
        return false;
    return true;
}
