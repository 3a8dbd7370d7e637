#pragma once
// A proxy user name and password, carried in requests, in a change plan's status (the
// credentials a proxy refused) and in the toolkit's cache. The password is never logged,
// and both texts are wiped from memory when replaced or dropped.

#include "krcommon/CKRString.h"
#include "quillmoor/json/CJSONValue.h"

inline constexpr const char SZ_PROXY_USERNAME[] = "proxy_username";
inline constexpr const char SZ_PROXY_PASSWORD[] = "proxy_password";

class CProxyCredentials
{
public:
    CProxyCredentials() = default;
    CProxyCredentials(const CKRString& strUsername, const CKRString& strPassword);
    CProxyCredentials(const CProxyCredentials& rOther);
    CProxyCredentials& operator=(const CProxyCredentials& rOther);
    ~CProxyCredentials();

    const CKRString& GetUsername() const { return m_strUsername; }
    const CKRString& GetPassword() const { return m_strPassword; }
    void SetUsername(const CKRString& strUsername);
    void SetPassword(const CKRString& strPassword);

    bool operator==(const CProxyCredentials& rOther) const;
    bool operator!=(const CProxyCredentials& rOther) const { return !(*this == rOther); }

    // Credentials count as given when the user name is not empty; without one nothing is
    // written.
    bool ToJSON(CJSONObject& rJSONObject) const;
    // No "proxy_username" member means no credentials (both texts emptied); once it is
    // there "proxy_password" is required too. A failed read leaves what was read before.
    bool FromJSON(const CJSONObject& rJSONObject, CKRString* pStrError);

private:
    CKRString m_strUsername;
    CKRString m_strPassword;
};

// Overwrites every byte the text's buffer holds, then empties it.
void WipeString(CKRString& rStr);
