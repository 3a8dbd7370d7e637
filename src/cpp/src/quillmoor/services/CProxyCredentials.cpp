/*
 * Holds a proxy user name and password and wipes their memory whenever they are replaced or
 * destroyed. Assignment and the setters wipe the old text before copying in the new one. ToJSON
 * and FromJSON treat an empty user name as meaning no credentials at all.
 */
#include "quillmoor/services/CProxyCredentials.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

#include <openssl/crypto.h>

void WipeString(CKRString& rStr)
{
    // Bytes past the end may still hold an older, longer text.
    rStr.resize(rStr.capacity());
    // OPENSSL_cleanse overwrites the bytes in a way that the compiler does not drop as a dead
    // store.
    OPENSSL_cleanse(rStr.data(), rStr.size());
    rStr.clear();
}

CProxyCredentials::CProxyCredentials(const CKRString& strUsername, const CKRString& strPassword)
    : m_strUsername(strUsername), m_strPassword(strPassword)
{
}

CProxyCredentials::CProxyCredentials(const CProxyCredentials& rOther)
    : m_strUsername(rOther.m_strUsername), m_strPassword(rOther.m_strPassword)
{
}

CProxyCredentials& CProxyCredentials::operator=(const CProxyCredentials& rOther)
{
    // Without this check, SetUsername would wipe the shared text first and then copy the now-empty
    // source.
    if (this != &rOther)
    {
        SetUsername(rOther.m_strUsername);
        SetPassword(rOther.m_strPassword);
    }
    return *this;
}

CProxyCredentials::~CProxyCredentials()
{
    WipeString(m_strUsername);
    WipeString(m_strPassword);
}

void CProxyCredentials::SetUsername(const CKRString& strUsername)
{
    WipeString(m_strUsername);
    m_strUsername = strUsername;
}

void CProxyCredentials::SetPassword(const CKRString& strPassword)
{
    WipeString(m_strPassword);
    m_strPassword = strPassword;
}

bool CProxyCredentials::operator==(const CProxyCredentials& rOther) const
{
    return m_strUsername == rOther.m_strUsername && m_strPassword == rOther.m_strPassword;
}

bool CProxyCredentials::ToJSON(CJSONObject& rJSONObject) const
{
    // An empty user name means no credentials, so the object writes nothing and reports success.
    if (m_strUsername.empty())
        return true;
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PROXY_USERNAME, m_strUsername)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PROXY_PASSWORD, m_strPassword)))
        return false;
    return true;
}

bool CProxyCredentials::FromJSON(const CJSONObject& rJSONObject, CKRString* pStrError)
{
    if (!JSON_HasProp(rJSONObject, SZ_PROXY_USERNAME))
    {
        // When the member is absent, both texts are wiped so that no earlier credentials survive
        // the read.
        WipeString(m_strUsername);
        WipeString(m_strPassword);
        return true;
    }
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PROXY_USERNAME, m_strUsername, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PROXY_PASSWORD, m_strPassword, pStrError)))
        return false;
    return true;
}
