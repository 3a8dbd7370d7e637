#pragma once
// The pocket-server command "save": saves the running game; the peer hears pocket_saving, then pocket_saved.

#include "krcommon/CKRString.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"

class CPocketServerCmd_Save : public CPocketServerCommandClass<CPocketServerCmd_Save>
{
public:
    static CPocketServerCommandType ms_type;

    bool FromJSON(const CJSONObject& rMsg, CKRString* pStrError) override;
    bool Execute(CPocketServer* pPocketServer) override;
};
