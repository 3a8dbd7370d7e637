#include "quillmoor/pocketserver/CPocketServerCmd_SetServerAttribute.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/pocketserver/CPocketServer.h"

CPocketServerCommandType CPocketServerCmd_SetServerAttribute::ms_type("set_server_attribute", &CPocketServerCmd_SetServerAttribute::CreateDefault);

namespace {

constexpr const char SZ_ATTRIBUTE_NAME[] = "attribute_name";
constexpr const char SZ_ATTRIBUTE_VALUE[] = "attribute_value";

} // namespace

bool CPocketServerCmd_SetServerAttribute::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    if (KR_CALL_FAILED(CPocketServerCommand::FromJSON(rMsg, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, SZ_ATTRIBUTE_NAME, m_strAttributeName, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, SZ_ATTRIBUTE_VALUE, m_strAttributeValue, pStrError)))
        return false;
    return true;
}

bool CPocketServerCmd_SetServerAttribute::Execute(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    if (KR_CALL_FAILED(pPocketServer->SetServerAttribute(m_strAttributeName, m_strAttributeValue)))
        return false;
    return true;
}
