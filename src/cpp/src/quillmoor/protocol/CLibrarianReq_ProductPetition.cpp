/*
 * Serialises the product name and connect data shared by the repair petitions, and turns the
 * outcome of a librarian call into their reply.
 */
#include "quillmoor/protocol/CLibrarianReq_ProductPetition.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/json/JSONHelpers.h"

// The order on the wire is the base's "type", then "product", then the connect data's own members.
// FromJSON reads them back in the same order and stops at the first failure.
bool CLibrarianReq_ProductPetition::ToJSON(CJSONObject& rRequest) const
{
    if (KR_CALL_FAILED(CLibrarianRequest::ToJSON(rRequest)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rRequest, SZ_PRODUCT, m_strProduct)))
        return false;
    if (KR_CALL_FAILED(m_objConnectData.ToJSON(rRequest)))
        return false;
    return true;
}

bool CLibrarianReq_ProductPetition::FromJSON(const CJSONObject& rRequest, CKRString& rStrError)
{
    if (KR_CALL_FAILED(CLibrarianRequest::FromJSON(rRequest, rStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rRequest, SZ_PRODUCT, m_strProduct, &rStrError)))
        return false;
    if (KR_CALL_FAILED(m_objConnectData.FromJSON(rRequest, &rStrError)))
        return false;
    return true;
}

// Subclasses pass whether the librarian call succeeded. False gives an Error response naming the
// product. True hands the token to PetitionReply, along with a text for when the response cannot
// be made.
std::shared_ptr<CLibrarianResponse> CLibrarianReq_ProductPetition::Reply(bool bPetitioned,
                                                                          std::int32_t nPetitionToken) const
{
    if (!bPetitioned)
        return CLibrarianRes_Error::Create("Failed to request status of repairing %s.", m_strProduct.c_str());
    return PetitionReply(nPetitionToken, CKRString::FormatString(
                                             "Failed to create a response for status of repairing %s.",
                                             m_strProduct.c_str()));
}
