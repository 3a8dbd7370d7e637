/*
 * Serialises the product reference and connect data shared by the warehouse-content petitions, and
 * turns the outcome of a librarian call into their reply.
 */
#include "quillmoor/protocol/CLibrarianReq_ProductRefPetition.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"

// The reference and the connect data both write their members straight into the request object
// after "type", so all their keys sit on one level. FromJSON reads them back in the same order.
bool CLibrarianReq_ProductRefPetition::ToJSON(CJSONObject& rRequest) const
{
    if (KR_CALL_FAILED(CLibrarianRequest::ToJSON(rRequest)))
        return false;
    if (KR_CALL_FAILED(m_objProductRef.ToJSON(rRequest)))
        return false;
    if (KR_CALL_FAILED(m_objConnectData.ToJSON(rRequest)))
        return false;
    return true;
}

bool CLibrarianReq_ProductRefPetition::FromJSON(const CJSONObject& rRequest, CKRString& rStrError)
{
    if (KR_CALL_FAILED(CLibrarianRequest::FromJSON(rRequest, rStrError)))
        return false;
    if (KR_CALL_FAILED(m_objProductRef.FromJSON(rRequest, &rStrError)))
        return false;
    if (KR_CALL_FAILED(m_objConnectData.FromJSON(rRequest, &rStrError)))
        return false;
    return true;
}

std::shared_ptr<CLibrarianResponse> CLibrarianReq_ProductRefPetition::Reply(bool bPetitioned,
                                                                             std::int32_t nPetitionToken) const
{
    // The reference is turned into text once and used by whichever of the two messages is needed.
    const CKRString strRef = m_objProductRef.ToString();
    if (!bPetitioned)
        return CLibrarianRes_Error::Create("Failed to request authorization of installing %s.", strRef.c_str());
    return PetitionReply(nPetitionToken,
                         CKRString::FormatString("Failed to create a response for installing %s.", strRef.c_str()));
}
