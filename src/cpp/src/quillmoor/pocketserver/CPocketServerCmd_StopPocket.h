#pragma once
// The pocket-server command "stop_pocket": stops the game server and ends the link.

#include "krcommon/CKRString.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_StopPocket : public CPocketServerCommandClass<CPocketServerCmd_StopPocket>
{
public:
    static CPocketServerCommandType ms_type;

    bool FromJSON(const CJSONObject& rMsg, CKRString* pStrError) override;
    bool Execute(CPocketServer* pPocketServer) override;
};
