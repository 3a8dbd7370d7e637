#include "quillmoor/pocketserver/CPocketServerCmd_SetUserAttribute.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/pocketserver/CPocketServer.h"

CPocketServerCommandType CPocketServerCmd_SetUserAttribute::ms_type("set_user_attribute", &CPocketServerCmd_SetUserAttribute::CreateDefault);

namespace {

constexpr const char SZ_SESSION_TOKEN[] = "session_token";
constexpr const char SZ_ATTRIBUTE_NAME[] = "attribute_name";
constexpr const char SZ_ATTRIBUTE_VALUE[] = "attribute_value";

} // namespace

bool CPocketServerCmd_SetUserAttribute::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    if (KR_CALL_FAILED(CPocketServerCommand::FromJSON(rMsg, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, SZ_SESSION_TOKEN, m_strSessionToken, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, SZ_ATTRIBUTE_NAME, m_strAttributeName, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, SZ_ATTRIBUTE_VALUE, m_strAttributeValue, pStrError)))
        return false;
    return true;
}

bool CPocketServerCmd_SetUserAttribute::Execute(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    if (KR_CALL_FAILED(pPocketServer->SetUserAttribute(m_strSessionToken, m_strAttributeName, m_strAttributeValue)))
        return false;
    return true;
}
