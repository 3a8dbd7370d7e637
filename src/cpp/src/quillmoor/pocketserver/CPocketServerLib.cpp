#include "quillmoor/pocketserver/CPocketServerLib.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CPocketServerCommandType.h"
#include "quillmoor/protocol/CQuillmoorLib.h"

bool CPocketServerLib::InitLibrary()
{
    // The platform library logs its own failure; the scope below names this call, as it did
    // when the platform library registered the commands.
    if (!CQuillmoorLib::InitLibrary())
        return false;
    if (KR_CALL_FAILED(CPocketServerCommandType::RegisterAllTypes()))
        return false;
    return true;
}

bool CPocketServerLib::CleanupLibrary()
{
    static_cast<void>(KR_CALL_FAILED(CPocketServerCommandType::UnregisterAllTypes()));
    static_cast<void>(KR_CALL_FAILED(CQuillmoorLib::CleanupLibrary()));
    return true;
}

CPocketServerLib::Scope::Scope()
{
    // The program goes on; every command it receives then fails at its registry.
    static_cast<void>(KR_CALL_FAILED(InitLibrary()));
}

CPocketServerLib::Scope::~Scope()
{
    static_cast<void>(KR_CALL_FAILED(CleanupLibrary()));
}
