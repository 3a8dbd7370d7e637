/*
 * Carries a text payload to the librarian and back as a round-trip check. ToJSON and FromJSON add
 * "payload" after the base's "type". Respond logs the payload and replies with an upper-cased
 * copy. HandleResponse accepts only a Test reply and logs both texts.
 */
#include "quillmoor/protocol/CLibrarianReq_Test.h"

#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianRes_Test.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/protocol/internal/RespondSteps.h"

CLibrarianRequestType CLibrarianReq_Test::ms_type("Test", &CLibrarianReq_Test::CreateDefault);

bool CLibrarianReq_Test::ToJSON(CJSONObject& rRequest) const
{
    if (KR_CALL_FAILED(CLibrarianRequest::ToJSON(rRequest)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rRequest, SZ_PAYLOAD, m_strPayload)))
        return false;
    return true;
}

bool CLibrarianReq_Test::FromJSON(const CJSONObject& rRequest, CKRString& rStrError)
{
    // The type check comes first, so a mistyped object fails before its payload is read.
    if (KR_CALL_FAILED(CLibrarianRequest::FromJSON(rRequest, rStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rRequest, SZ_PAYLOAD, m_strPayload, &rStrError)))
        return false;
    return true;
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_Test::Respond(CLibrarianBase* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return MissingLibrarianReply();
    KR_LOG(QUILLMOOR, LVL_INFO, "Received '%s'", PeerTextForLog(m_strPayload.View()).c_str());
    // Only a to z change: the bytes of other UTF-8 characters pass as they are.
    CKRString strUpper = m_strPayload;
    for (char& rChar : strUpper)
    {
        if (rChar >= 'a' && rChar <= 'z')
            rChar = static_cast<char>(rChar - 'a' + 'A');
    }
    return CLibrarianResponse::NewReply<CLibrarianRes_Test>(strUpper);
}

bool CLibrarianReq_Test::HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse)
{
    if (KR_IS_NULL(spResponse))
        return false;
    // An OK, No or Error reply gives null here and so false. When the call comes from
    // CLibrarianUser::MakeRequest, Error replies are filtered out before this point.
    const CLibrarianRes_Test* pTestResponse = spResponse->As<CLibrarianRes_Test>();
    if (KR_IS_NULL(pTestResponse))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Sent: '%s' Received: '%s'", PeerTextForLog(m_strPayload.View()).c_str(),
           PeerTextForLog(pTestResponse->GetPayload().View()).c_str());
    return true;
}
