#pragma once
// Base of the pocket-server commands that the command registry makes by name; held by shared
// pointer. The pocket server gives the commands their members and behaviour.

#include "quillmoor/protocol/CMessageClass.h"
#include "quillmoor/protocol/CPocketServerCommandType.h"

class CPocketServerCommand
{
public:
    virtual ~CPocketServerCommand() = default;

    virtual const CPocketServerCommandType* GetType() const = 0;
};

template <class TDerived>
using CPocketServerCommandClass = CMessageClass<TDerived, CPocketServerCommand, CPocketServerCommandType>;
