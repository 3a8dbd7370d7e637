#pragma once
// The pocket-server command "suspend_pocket": saves the game, reports pocket_suspended and ends.

#include "krcommon/CKRString.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_SuspendPocket : public CPocketServerCommandClass<CPocketServerCmd_SuspendPocket>
{
public:
    static CPocketServerCommandType ms_type;

    bool FromJSON(const CJSONObject& rMsg, CKRString* pStrError) override;
    bool Execute(CPocketServer* pPocketServer) override;
};
