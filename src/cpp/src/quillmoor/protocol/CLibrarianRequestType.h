#pragma once
// The type object of a librarian request class and the registry of the twelve requests, by
// the name in their "type" member.

#include "quillmoor/protocol/CMessageType.h"

class CLibrarianRequest;

class CLibrarianRequestType : public CMessageType<CLibrarianRequestType, CLibrarianRequest>
{
public:
    static constexpr const char* SZ_FACTORY_NAME = "m_pfCreateRequest";
    static constexpr const char* SZ_RESULT_NAME = "spRequest";
    static constexpr const char* SZ_UNKNOWN_TYPE_FORMAT = "Unknown librarian request type: '%s'";
    static constexpr const char* SZ_CREATE_FAILED_FORMAT = "Failed to create request of type '%s'";
    static constexpr bool LOG_REGISTERING = false;

    CLibrarianRequestType(const char* szTypeName, Factory pfCreateRequest) : CMessageType(szTypeName, pfCreateRequest)
    {
    }

    // Calls the factory: a new request in its default state, or empty.
    std::shared_ptr<CLibrarianRequest> CreateRequest() const { return CallFactory(); }

    // The twelve requests, in their fixed order. Always true.
    static bool RegisterAllTypes();
    // A new request of the class registered under exactly this name, or empty.
    static std::shared_ptr<CLibrarianRequest> CreateRequest(const CKRString& strTypeName)
    {
        return CreateByName(strTypeName);
    }
};
