#pragma once
// Steps every request's Respond shares.

#include "quillmoor/protocol/CLibrarianResponse.h"

#include <memory>

// The answer when Respond is handed no librarian.
std::shared_ptr<CLibrarianResponse> MissingLibrarianReply();
// The reply, or the Error response with strCreateFailed when it could not be made.
std::shared_ptr<CLibrarianResponse> ReplyOrError(const std::shared_ptr<CLibrarianResponse>& spResponse,
                                                 const CKRString& strCreateFailed);
