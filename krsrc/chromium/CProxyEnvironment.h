#pragma once
// The system proxy configuration on this platform: the proxy variables of the environment.
// For an https URL https_proxy then HTTPS_PROXY, for an http URL http_proxy then HTTP_PROXY,
// then all_proxy and ALL_PROXY; a variable that is unset or empty is passed over. no_proxy
// (else NO_PROXY) names the hosts reached directly. The environment is read on every lookup.

#include "krsrc/chromium/CNetLog.h"
#include "krsrc/chromium/CProxyBypassList.h"
#include "krsrc/chromium/CProxyServer.h"

#include <string_view>

class CParsedURL;

class CProxyEnvironment
{
public:
    // The proxy for the URL: PROXY_RESULT_OK with the server (type PROXY_TYPE_NONE when the
    // connection is direct), or a negative result. Entries go to the network log when given;
    // neither they nor the Quillmoor log ever show the value of a proxy variable.
    static int Resolve(std::string_view svURL, CProxyServer& rServer, const CBoundNetLog* pNetLog);

    // The first proxy variable that applies to the scheme and holds a value; false when none.
    static bool FindProxyVariable(std::string_view svScheme, const char*& rszName, std::string_view& rsvValue);
    static CProxyBypassList GetBypassList();

    // A proxy address: "scheme://host[:port]", where a value without a scheme is http and
    // "direct://" names a direct entry. Http, https and the socks schemes map to their types
    // (socks and socks5h to SOCKS5, socks4a to SOCKS4) with their default ports; any other
    // scheme gives PROXY_TYPE_OTHER. False when the value is not a usable address.
    static bool ParseProxyValue(std::string_view svValue, CProxyServer& rServer);

private:
    static int ResolveParsed(const CParsedURL& url, CProxyServer& rServer, const CBoundNetLog* pNetLog);
};
