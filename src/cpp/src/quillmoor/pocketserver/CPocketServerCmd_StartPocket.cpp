/*
 * Reads the start_pocket command's start information from the same JSON object as its "command"
 * member, then has the pocket server start the pocket with it. A failed read can leave the start
 * information partly filled, so Execute belongs only after a successful FromJSON.
 */
#include "quillmoor/pocketserver/CPocketServerCmd_StartPocket.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocketserver/CPocketServer.h"

CPocketServerCommandType CPocketServerCmd_StartPocket::ms_type("start_pocket", &CPocketServerCmd_StartPocket::CreateDefault);

bool CPocketServerCmd_StartPocket::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    if (KR_CALL_FAILED(CPocketServerCommand::FromJSON(rMsg, pStrError)))
        return false;
    if (KR_CALL_FAILED(m_objStartInfo.FromJSON(rMsg, pStrError)))
        return false;
    return true;
}

bool CPocketServerCmd_StartPocket::Execute(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    if (KR_CALL_FAILED(pPocketServer->StartPocket(m_objStartInfo)))
        return false;
    return true;
}
