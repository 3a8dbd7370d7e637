#pragma once
// The pocket-server command "add_memcache_data": its "data" object, taken whole, replaces the
// extra data merged into the published pocket information.

#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_AddMemcacheData : public CPocketServerCommandClass<CPocketServerCmd_AddMemcacheData>
{
public:
    static CPocketServerCommandType ms_type;

    bool FromJSON(const CJSONObject& rMsg, CKRString* pStrError) override;
    bool Execute(CPocketServer* pPocketServer) override;

private:
    CJSONObject m_jObjExtraData;
};
