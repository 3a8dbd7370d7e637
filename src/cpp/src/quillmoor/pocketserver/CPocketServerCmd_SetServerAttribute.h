#pragma once
// The pocket-server command "set_server_attribute": sets an attribute of the game server.

#include "krcommon/CKRString.h"
#include "quillmoor/pocketserver/CPocketServerAttribute.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_SetServerAttribute : public CPocketServerCommandClass<CPocketServerCmd_SetServerAttribute>
{
public:
    static CPocketServerCommandType ms_type;

    bool FromJSON(const CJSONObject& rMsg, CKRString* pStrError) override;
    bool Execute(CPocketServer* pPocketServer) override;

private:
    CPocketServerAttribute m_objAttribute;
};
