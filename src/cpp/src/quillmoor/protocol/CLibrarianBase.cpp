/*
 * The in-process MakeRequest: the request builds its own response from this librarian, and
 * HandleReply routes that response either to the request's HandleResponse or to the caller's error
 * text.
 */
#include "quillmoor/protocol/CLibrarianBase.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianRequest.h"
#include "quillmoor/protocol/CLibrarianResponse.h"

bool CLibrarianBase::MakeRequest(const std::shared_ptr<CLibrarianRequest>& spRequest, CKRString* pStrError)
{
    if (KR_HANDED_IN_NULL(spRequest))
        return false;
    const std::shared_ptr<CLibrarianResponse> spResponse = spRequest->Respond(this);
    if (KR_IS_NULL(spResponse))
        return false;
    return HandleReply(spRequest, spResponse, pStrError);
}

bool CLibrarianBase::HandleReply(const std::shared_ptr<CLibrarianRequest>& spRequest,
                                 const std::shared_ptr<CLibrarianResponse>& spResponse, CKRString* pStrError)
{
    // A response that is not an error goes back to the request, and its HandleResponse result
    // becomes this call's result.
    if (!spResponse->IsError())
    {
        if (KR_CALL_FAILED(spRequest->HandleResponse(spResponse)))
            return false;
        return true;
    }
    CKRString strError;
    spResponse->GetErrorMessage(strError);
    if (pStrError != nullptr)
    {
        *pStrError = strError;
        // With a place for the message, the error counts as delivered, not as a failure.
        return true;
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Received error response: %s", strError.c_str());
    return false;
}
