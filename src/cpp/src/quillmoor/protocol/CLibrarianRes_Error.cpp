/*
 * Builds and serializes the Error response. The variadic Create formats its message printf-style
 * and passes it to the string Create. ToJSON and FromJSON add "message" after the base's "type".
 */
#include "quillmoor/protocol/CLibrarianRes_Error.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

#include <cstdarg>

CLibrarianResponseType CLibrarianRes_Error::ms_type("Error", &CLibrarianRes_Error::CreateDefault);

std::shared_ptr<CLibrarianRes_Error> CLibrarianRes_Error::Create(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    const CKRString strMessage = CKRString::FormatStringV(szFormat, args);
    // va_end runs before the second Create, so the argument list is released whatever that call
    // does.
    va_end(args);
    return Create(strMessage);
}

std::shared_ptr<CLibrarianRes_Error> CLibrarianRes_Error::Create(const CKRString& strMessage)
{
    return std::make_shared<CLibrarianRes_Error>(strMessage);
}

bool CLibrarianRes_Error::ToJSON(CJSONObject& rResponse) const
{
    if (KR_CALL_FAILED(CLibrarianResponse::ToJSON(rResponse)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rResponse, SZ_MESSAGE, m_strMessage)))
        return false;
    return true;
}

bool CLibrarianRes_Error::FromJSON(const CJSONObject& rResponse)
{
    if (KR_CALL_FAILED(CLibrarianResponse::FromJSON(rResponse)))
        return false;
    // Unlike the request side, no error text is returned here; a missing "message" makes the whole
    // Create of the response fail.
    if (KR_CALL_FAILED(JSON_GetPropValue(rResponse, SZ_MESSAGE, m_strMessage)))
        return false;
    return true;
}
