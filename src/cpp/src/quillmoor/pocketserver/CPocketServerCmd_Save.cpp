/*
 * Registers "save" with its factory. It carries nothing beyond the base command's members, and on
 * Execute calls the SavePocket overload that takes no save ID.
 */
#include "quillmoor/pocketserver/CPocketServerCmd_Save.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocketserver/CPocketServer.h"

CPocketServerCommandType CPocketServerCmd_Save::ms_type("save", &CPocketServerCmd_Save::CreateDefault);

bool CPocketServerCmd_Save::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    if (KR_CALL_FAILED(CPocketServerCommand::FromJSON(rMsg, pStrError)))
        return false;
    return true;
}

bool CPocketServerCmd_Save::Execute(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    // The overload without a save ID reports to the peer only.
    if (KR_CALL_FAILED(pPocketServer->SavePocket()))
        return false;
    return true;
}
