/*
 * Builds the Error responses that every request's Respond shares: one for a missing librarian, and
 * one used in place of a reply that could not be made.
 */
#include "quillmoor/protocol/internal/RespondSteps.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"

std::shared_ptr<CLibrarianResponse> MissingLibrarianReply()
{
    return CLibrarianRes_Error::Create("Missing librarian.");
}

std::shared_ptr<CLibrarianResponse> ReplyOrError(const std::shared_ptr<CLibrarianResponse>& spResponse,
                                                 const CKRString& strCreateFailed)
{
    // A reply that failed creation becomes an Error carrying strCreateFailed; a made reply passes
    // through unchanged.
    if (KR_CREATION_FAILED(spResponse))
        return CLibrarianRes_Error::Create(strCreateFailed);
    return spResponse;
}
