/*
 * Base serialization used by the request classes: only the "type" member. It is written from, and
 * checked against, the class's type object, and read errors go into rStrError.
 */
#include "quillmoor/protocol/CLibrarianRequest.h"

#include "quillmoor/protocol/internal/MessageTypeJSON.h"

bool CLibrarianRequest::ToJSON(CJSONObject& rRequest) const
{
    return WriteMessageType(GetType(), rRequest);
}

bool CLibrarianRequest::FromJSON(const CJSONObject& rRequest, CKRString& rStrError)
{
    return ReadMessageType(GetType(), rRequest, &rStrError,
                           "Tried to fill a librarian request of type '%s' from a JSON object of type '%s'");
}
