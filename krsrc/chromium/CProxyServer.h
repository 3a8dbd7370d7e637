#pragma once
// The answer of a proxy lookup.

#include "krcommon/CKRString.h"

#include <cstdint>

enum ProxyType : std::int32_t
{
    PROXY_TYPE_NONE = 0,   // direct connection, no proxy
    PROXY_TYPE_DIRECT = 1, // a proxy entry of scheme direct
    PROXY_TYPE_HTTPS = 2,
    PROXY_TYPE_HTTP = 3,
    PROXY_TYPE_SOCKS4 = 4,
    PROXY_TYPE_SOCKS5 = 5,
    PROXY_TYPE_OTHER = 6, // any other scheme
};

struct CProxyServer
{
    ProxyType m_eType = PROXY_TYPE_NONE;
    // Host and port are set only for types other than PROXY_TYPE_NONE. The host never carries
    // a user name or password.
    CKRString m_strHost;
    std::uint16_t m_nPort = 0;
};

// Result codes of a proxy lookup: 0 or above is an answer, below 0 a failure.
constexpr int PROXY_RESULT_OK = 0;
constexpr int PROXY_RESULT_PENDING = -1;
// The URL asked about is not an absolute URL with a host.
constexpr int PROXY_RESULT_INVALID_URL = -300;
// The proxy variable chosen for the URL does not hold a usable proxy address.
constexpr int PROXY_RESULT_INVALID_PROXY_SETTING = -301;
