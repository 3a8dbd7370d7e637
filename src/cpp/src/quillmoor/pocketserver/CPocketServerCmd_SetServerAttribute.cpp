/*
 * Reads a set_server_attribute command's attribute name and value from its JSON object and hands
 * them to the pocket server. FromJSON has to succeed before Execute, which only forwards the
 * stored pair.
 */
#include "quillmoor/pocketserver/CPocketServerCmd_SetServerAttribute.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocketserver/CPocketServer.h"

// Pairs the command name with the factory that makes an empty command for FromJSON to fill.
CPocketServerCommandType CPocketServerCmd_SetServerAttribute::ms_type("set_server_attribute", &CPocketServerCmd_SetServerAttribute::CreateDefault);

bool CPocketServerCmd_SetServerAttribute::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    if (KR_CALL_FAILED(CPocketServerCommand::FromJSON(rMsg, pStrError)))
        return false;
    if (KR_CALL_FAILED(m_objAttribute.FromJSON(rMsg, pStrError)))
        return false;
    return true;
}

bool CPocketServerCmd_SetServerAttribute::Execute(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    if (KR_CALL_FAILED(pPocketServer->SetServerAttribute(m_objAttribute.GetName(), m_objAttribute.GetValue())))
        return false;
    return true;
}
