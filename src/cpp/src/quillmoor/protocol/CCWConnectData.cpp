/*
 * Writes and reads where the content warehouse is, as members of a JSON object: host, then port,
 * then the proxy credentials. Both directions use the same order. Each stops at the first member
 * that fails.
 */
#include "quillmoor/protocol/CCWConnectData.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

CCWConnectData::CCWConnectData(const CKRString& strCWHost, std::int32_t nCWPort,
                               const CProxyCredentials& objProxyCredentials)
    : m_strCWHost(strCWHost), m_nCWPort(nCWPort), m_objProxyCredentials(objProxyCredentials)
{
}

bool CCWConnectData::ToJSON(CJSONObject& rJSONObject) const
{
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_CW_HOST, m_strCWHost)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_CW_PORT, m_nCWPort)))
        return false;
    // The credentials are handed the same object that holds host and port, so their members land
    // beside those two.
    if (KR_CALL_FAILED(m_objProxyCredentials.ToJSON(rJSONObject)))
        return false;
    return true;
}

bool CCWConnectData::FromJSON(const CJSONObject& rJSONObject, CKRString* pStrError)
{
    // Each value is read straight into its member. If a later member fails, the ones read before
    // it keep their new values, and nothing is rolled back.
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_CW_HOST, m_strCWHost, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_CW_PORT, m_nCWPort, pStrError)))
        return false;
    if (KR_CALL_FAILED(m_objProxyCredentials.FromJSON(rJSONObject, pStrError)))
        return false;
    return true;
}
