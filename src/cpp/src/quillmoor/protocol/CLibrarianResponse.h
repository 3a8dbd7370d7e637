#pragma once
// Base of the six librarian responses. A message's kind is the identity of the type object
// its GetType returns, never its name.

#include "krcommon/CKRString.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/protocol/CLibrarianResponseType.h"
#include "quillmoor/protocol/CMessageClass.h"

#include <memory>
#include <new>

class CLibrarianResponse
{
public:
    virtual ~CLibrarianResponse() = default;

    virtual const CLibrarianResponseType* GetType() const = 0;
    // Writes "type"; the classes then write their members.
    virtual bool ToJSON(CJSONObject& rResponse) const;
    // Checks "type" against the class; failures are only logged.
    virtual bool FromJSON(const CJSONObject& rResponse);

    // The response a received object names by "type", filled from it; empty on any failure.
    static std::shared_ptr<CLibrarianResponse> Create(const CJSONObject& rResponse);

    bool IsOK() const;
    bool IsError() const;
    // An Error response's message; false, strError untouched, for any other kind.
    bool GetErrorMessage(CKRString& strError) const;

    // This response as the concrete class T, or null when it is of another kind.
    template <class T>
    const T* As() const
    {
        return GetType() == T::GetStaticType() ? static_cast<const T*>(this) : nullptr;
    }

    // A reply made by a request's Respond; empty when it cannot be made.
    template <class T, class... TArgs>
    static std::shared_ptr<T> NewReply(TArgs&&... args)
    {
        if (ShouldRefuseNewReply())
            return nullptr;
        try
        {
            return std::make_shared<T>(std::forward<TArgs>(args)...);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
    }
    // The next nCount NewReply calls yield empty, as when memory runs out.
    static void RefuseNewReplies(int nCount);

private:
    static bool ShouldRefuseNewReply();
};

template <class TDerived>
using CLibrarianResponseClass = CMessageClass<TDerived, CLibrarianResponse, CLibrarianResponseType>;
