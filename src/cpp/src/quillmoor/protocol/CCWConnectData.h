#pragma once
// Where the content warehouse is (host and port) and the proxy credentials to reach it;
// its members sit in the JSON of the request that carries it, beside the request's own.

#include "krcommon/CKRString.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/services/CProxyCredentials.h"

#include <cstdint>

inline constexpr const char SZ_CW_HOST[] = "cw_host";
inline constexpr const char SZ_CW_PORT[] = "cw_port";

class CCWConnectData
{
public:
    CCWConnectData() = default;
    CCWConnectData(const CKRString& strCWHost, std::int32_t nCWPort, const CProxyCredentials& objProxyCredentials);

    const CKRString& GetCWHost() const { return m_strCWHost; }
    std::int32_t GetCWPort() const { return m_nCWPort; }
    const CProxyCredentials& GetProxyCredentials() const { return m_objProxyCredentials; }

    // "cw_host", "cw_port", then the credentials' members when a user name is set.
    bool ToJSON(CJSONObject& rJSONObject) const;
    // The same members, host and port required; false at the first failure, with the
    // helpers' text in pStrError.
    bool FromJSON(const CJSONObject& rJSONObject, CKRString* pStrError);

private:
    CKRString m_strCWHost;
    std::int32_t m_nCWPort = -1; // not set
    CProxyCredentials m_objProxyCredentials;
};
