#pragma once
// The parts of a URL the proxy lookup needs, parsed by libcurl's URL parser. User names and
// passwords in the text are never kept.

#include "krcommon/CKRString.h"

#include <cstdint>
#include <string_view>

class CParsedURL
{
public:
    // False when the text is not an absolute URL with a scheme and a host, or its port is not
    // a number from 0 to 65535. Scheme and host come out in lower case; an IPv6 host keeps its
    // brackets. Without a port in the text, the scheme's default port is taken (0 when the
    // scheme has none).
    static bool Parse(std::string_view svText, CParsedURL& rURL);

    // 80 for http, 443 for https, 1080 for the socks schemes, otherwise 0.
    static std::uint16_t DefaultPort(std::string_view svScheme);

    const CKRString& GetScheme() const { return m_strScheme; }
    const CKRString& GetHost() const { return m_strHost; }
    // The host without the brackets of an IPv6 address.
    std::string_view GetBareHost() const;
    std::uint16_t GetPort() const { return m_nPort; }

private:
    CKRString m_strScheme;
    CKRString m_strHost;
    std::uint16_t m_nPort = 0;
};
