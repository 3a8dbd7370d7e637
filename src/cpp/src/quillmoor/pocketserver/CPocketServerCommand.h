#pragma once
// Base of the pocket-server commands that the command registry makes by name; held by shared
// pointer for one call. A command reads its arguments from the members of its JSON object,
// beside "command", and calls one operation of the pocket server.

#include "krcommon/CKRString.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/protocol/CMessageClass.h"
#include "quillmoor/protocol/CPocketServerCommandType.h"

class CPocketServer;

class CPocketServerCommand
{
public:
    virtual ~CPocketServerCommand() = default;

    virtual const CPocketServerCommandType* GetType() const = 0;
    // Checks "command" against the class's name; each command then reads its members and
    // stops at the first failure, whose text goes to pStrError.
    virtual bool FromJSON(const CJSONObject& rMsg, CKRString* pStrError);
    virtual bool Execute(CPocketServer* pPocketServer) = 0;

    // Makes the command its "command" names, fills and executes it. False when no command was
    // made or its execution failed; arguments that do not read are answered to the peer with a
    // pocket_error, and true.
    static bool CreateAndExecute(const CJSONObject& rCmd, CPocketServer* pPocketServer);
};

template <class TDerived>
using CPocketServerCommandClass = CMessageClass<TDerived, CPocketServerCommand, CPocketServerCommandType>;
