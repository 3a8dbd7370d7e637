/*
 * Base behavior of the librarian responses: "type" serialization, and building a response from a
 * received object by its type name. It also tests a response's kind by type-object identity. A
 * counter makes NewReply yield empty to mimic running out of memory.
 */
#include "quillmoor/protocol/CLibrarianResponse.h"

#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/protocol/CLibrarianRes_OK.h"
#include "quillmoor/protocol/internal/MessageTypeJSON.h"

#include <atomic>

namespace {

// How many upcoming NewReply calls still refuse. It is atomic so that replies made on several
// threads each take at most one refusal.
std::atomic<int> g_nRepliesToRefuse {0};

} // namespace

bool CLibrarianResponse::ToJSON(CJSONObject& rResponse) const
{
    return WriteMessageType(GetType(), rResponse);
}

bool CLibrarianResponse::FromJSON(const CJSONObject& rResponse)
{
    return ReadMessageType(GetType(), rResponse, nullptr,
                           "Tried to fill a librarian response of type '%s' from a JSON object of type '%s'");
}

std::shared_ptr<CLibrarianResponse> CLibrarianResponse::Create(const CJSONObject& rResponse)
{
    CKRString strTypeName;
    if (KR_CALL_FAILED(JSON_GetPropWholeText(rResponse, SZ_TYPE, strTypeName)))
        return nullptr;
    std::shared_ptr<CLibrarianResponse> spResponse = CLibrarianResponseType::CreateResponse(strTypeName);
    if (KR_CREATION_FAILED(spResponse))
        return nullptr;
    if (KR_CALL_FAILED(spResponse->FromJSON(rResponse)))
        return nullptr;
    return spResponse;
}

bool CLibrarianResponse::IsOK() const
{
    return GetType() == CLibrarianRes_OK::GetStaticType();
}

bool CLibrarianResponse::IsError() const
{
    return GetType() == CLibrarianRes_Error::GetStaticType();
}

bool CLibrarianResponse::GetErrorMessage(CKRString& strError) const
{
    const CLibrarianRes_Error* pErrorResponse = As<CLibrarianRes_Error>();
    if (KR_IS_NULL(pErrorResponse))
        return false;
    strError = pErrorResponse->GetMessage();
    return true;
}

void CLibrarianResponse::RefuseNewReplies(int nCount)
{
    g_nRepliesToRefuse = nCount;
}

bool CLibrarianResponse::ShouldRefuseNewReply()
{
    int nLeft = g_nRepliesToRefuse.load();
    while (nLeft > 0)
    {
        // A failed exchange reloads nLeft, so two threads racing on a count of 1 cause only one
        // refusal. With the count at 0 or below, nothing is refused.
        if (g_nRepliesToRefuse.compare_exchange_weak(nLeft, nLeft - 1))
            return true;
    }
    return false;
}
