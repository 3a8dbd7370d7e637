#include "quillmoor/plugin/CGameClientMsg.h"

#include "quillmoor/json/JSONHelpers.h"

bool GameClientMsg_WriteType(CJSONObject& rMsg, const CKRString& strType)
{
    // The check names the member as every message class spells it.
    const CKRString& MSG_TYPE = strType;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, "type", MSG_TYPE)))
        return false;
    return true;
}
