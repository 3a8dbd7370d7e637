/*
 * Answers and reads the Quit request. On the librarian side, Respond asks the librarian whether it
 * will quit and replies OK or No. It replies with an Error response when the librarian is missing
 * or the call fails, and ReplyOrError deals with an empty reply. On the client side,
 * HandleResponse keeps any non-Error reply as m_bWillQuit.
 */
#include "quillmoor/protocol/CLibrarianReq_Quit.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/protocol/CLibrarianRes_No.h"
#include "quillmoor/protocol/CLibrarianRes_OK.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

CLibrarianRequestType CLibrarianReq_Quit::ms_type("Quit", &CLibrarianReq_Quit::CreateDefault);

std::shared_ptr<CLibrarianReq_Quit> CLibrarianReq_Quit::Create()
{
    return std::make_shared<CLibrarianReq_Quit>();
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_Quit::Respond(CLibrarianBase* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return MissingLibrarianReply();
    bool bWillQuit = false;
    if (KR_CALL_FAILED(pLibrarian->RequestQuit(&bWillQuit)))
        return CLibrarianRes_Error::Create("Failed to request quit");
    std::shared_ptr<CLibrarianResponse> spResponse;
    if (bWillQuit)
        spResponse = CLibrarianResponse::NewReply<CLibrarianRes_OK>();
    else
        spResponse = CLibrarianResponse::NewReply<CLibrarianRes_No>();
    return ReplyOrError(spResponse, "Failed to create a response for quit request");
}

bool CLibrarianReq_Quit::HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse)
{
    if (KR_HANDED_IN_NULL(spResponse))
        return false;
    if (KR_IS_FALSE(!spResponse->IsError()))
        return false;
    // Any non-Error kind other than OK, a No included, reads as false.
    m_bWillQuit = spResponse->IsOK();
    return true;
}
