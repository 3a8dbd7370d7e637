#pragma once
// The type object of a librarian response class and the registry of the six responses, by the
// name in their "type" member.

#include "quillmoor/protocol/CMessageType.h"

class CLibrarianResponse;

class CLibrarianResponseType : public CMessageType<CLibrarianResponseType, CLibrarianResponse>
{
public:
    static constexpr const char* SZ_FACTORY_NAME = "m_pfCreateResponse";
    static constexpr const char* SZ_RESULT_NAME = "spResponse";
    static constexpr const char* SZ_UNKNOWN_TYPE_FORMAT = "Unknown librarian response type: '%s'";
    static constexpr const char* SZ_CREATE_FAILED_FORMAT = "Failed to create response of type '%s'";
    static constexpr bool LOG_REGISTERING = true;

    CLibrarianResponseType(const char* szTypeName, Factory pfCreateResponse)
        : CMessageType(szTypeName, pfCreateResponse)
    {
    }

    // Calls the factory: a new response in its default state, or empty.
    std::shared_ptr<CLibrarianResponse> CreateResponse() const { return CallFactory(); }

    // The six responses, in their fixed order. Always true.
    static bool RegisterAllTypes();
    // A new response of the class registered under exactly this name, or empty.
    static std::shared_ptr<CLibrarianResponse> CreateResponse(const CKRString& strTypeName)
    {
        return CreateByName(strTypeName);
    }
};
