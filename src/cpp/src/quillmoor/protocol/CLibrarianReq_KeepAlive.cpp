#include "quillmoor/protocol/CLibrarianReq_KeepAlive.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianRes_OK.h"

CLibrarianRequestType CLibrarianReq_KeepAlive::ms_type("KeepAlive", &CLibrarianReq_KeepAlive::CreateDefault);

std::shared_ptr<CLibrarianResponse> CLibrarianReq_KeepAlive::Respond(CLibrarianBase*)
{
    // No text of its own: a reply that cannot be made leaves the caller without one.
    return CLibrarianResponse::NewReply<CLibrarianRes_OK>();
}

bool CLibrarianReq_KeepAlive::HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse)
{
    if (KR_HANDED_IN_NULL(spResponse))
        return false;
    if (KR_IS_FALSE(spResponse->IsOK()))
        return false;
    return true;
}
