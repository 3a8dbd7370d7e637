/*
 * Registers the "add_memcache_data" command with its factory, reads the command's "data" member as
 * a JSON object, and on Execute hands that object to the pocket server as its extra data.
 */
#include "quillmoor/pocketserver/CPocketServerCmd_AddMemcacheData.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocketserver/CPocketServer.h"

CPocketServerCommandType CPocketServerCmd_AddMemcacheData::ms_type("add_memcache_data", &CPocketServerCmd_AddMemcacheData::CreateDefault);

namespace {

constexpr const char SZ_DATA[] = "data";

} // namespace

bool CPocketServerCmd_AddMemcacheData::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    if (KR_CALL_FAILED(CPocketServerCommand::FromJSON(rMsg, pStrError)))
        return false;
    // A missing member gives its text to pStrError and the log. A member that is not an object is
    // caught below, and only logged.
    const CJSONValue* pData = rMsg.Find(SZ_DATA);
    if (pData == nullptr)
    {
        const CKRString strError = CKRString::FormatString("Object didn't have '%s' property.", SZ_DATA);
        if (pStrError != nullptr)
            *pStrError = strError;
        KR_LOG(QUILLMOOR, LVL_ERROR, "%s", strError.c_str());
        return false;
    }
    try
    {
        m_jObjExtraData = pData->AsObject();
    }
    catch (const CJSONException& e)
    {
        // The peer gets a pocket_error without a description.
        KR_LOG(QUILLMOOR, LVL_ERROR, "Exception getting %s: %s", SZ_DATA, e.what());
        return false;
    }
    return true;
}

bool CPocketServerCmd_AddMemcacheData::Execute(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    // SetPocketExtraData replaces the whole object and returns true in every case.
    if (KR_CALL_FAILED(pPocketServer->SetPocketExtraData(m_jObjExtraData)))
        return false;
    return true;
}
