#pragma once
// The type object of a pocket-server command class and the registry of the nine commands, by
// the name in their "command" member.

#include "quillmoor/protocol/CMessageType.h"

class CPocketServerCommand;

class CPocketServerCommandType : public CMessageType<CPocketServerCommandType, CPocketServerCommand>
{
public:
    static constexpr const char* SZ_FACTORY_NAME = "m_pfCreateCommand";
    static constexpr const char* SZ_RESULT_NAME = "spCommand";
    static constexpr const char* SZ_UNKNOWN_TYPE_FORMAT = "Unknown pocket server command type: '%s'";
    static constexpr const char* SZ_CREATE_FAILED_FORMAT = "Failed to create command of type '%s'";
    static constexpr bool LOG_REGISTERING = false;

    CPocketServerCommandType(const char* szTypeName, Factory pfCreateCommand)
        : CMessageType(szTypeName, pfCreateCommand)
    {
    }

    // Calls the factory: a new command in its default state, or empty.
    std::shared_ptr<CPocketServerCommand> CreateCommand() const { return CallFactory(); }

    // The nine commands, in their fixed order (defined beside the commands). Always true.
    static bool RegisterAllTypes();
    // A new command of the class registered under exactly this name, or empty.
    static std::shared_ptr<CPocketServerCommand> CreateCommand(const CKRString& strTypeName)
    {
        return CreateByName(strTypeName);
    }
};
