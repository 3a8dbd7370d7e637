#pragma once
// The pocket-server command "start_pocket": fetches and runs the content its start
// information names, read from the command object itself.

#include "quillmoor/pocketserver/CPocketServerCommand.h"
#include "quillmoor/pocketserver/CPocketServerStartInfo.h"

class CPocketServerCmd_StartPocket : public CPocketServerCommandClass<CPocketServerCmd_StartPocket>
{
public:
    static CPocketServerCommandType ms_type;

    bool FromJSON(const CJSONObject& rMsg, CKRString* pStrError) override;
    bool Execute(CPocketServer* pPocketServer) override;

private:
    CPocketServerStartInfo m_objStartInfo;
};
