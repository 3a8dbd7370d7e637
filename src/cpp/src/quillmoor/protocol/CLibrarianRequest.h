#pragma once
// Base of the twelve librarian requests. A client builds one and hands the librarian's answer
// back to it (HandleResponse); the librarian side answers it against its librarian interface
// (Respond). On the socket each travels as one flat JSON object, "type" first.

#include "krcommon/CKRString.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/protocol/CLibrarianRequestType.h"
#include "quillmoor/protocol/CMessageClass.h"

#include <memory>

class CLibrarianBase;
class CLibrarianResponse;

class CLibrarianRequest
{
public:
    virtual ~CLibrarianRequest() = default;

    virtual const CLibrarianRequestType* GetType() const = 0;
    // Writes "type"; the classes then write their members in their fixed order.
    virtual bool ToJSON(CJSONObject& rRequest) const;
    // Checks "type" against the class (a missing or mistyped one leaves the helpers' text in
    // rStrError, another class's name only logs); the classes then read their members.
    virtual bool FromJSON(const CJSONObject& rRequest, CKRString& rStrError);
    // Librarian side: the reply, or an Error response saying what failed.
    virtual std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) = 0;
    // Client side: keeps what the client needs of the reply; false leaves it as it was.
    virtual bool HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse) = 0;
};

template <class TDerived, class TBase = CLibrarianRequest>
using CLibrarianRequestClass = CMessageClass<TDerived, TBase, CLibrarianRequestType>;
