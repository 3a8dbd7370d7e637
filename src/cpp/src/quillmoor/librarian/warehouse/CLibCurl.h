#pragma once
// What is process-wide about libcurl: its global initialisation under a use count, and the
// translation of a resolved proxy into the proxy options of an easy handle.

#include "krcommon/CKRString.h"

#include <cstdint>
#include <curl/curl.h>
#include <mutex>

class CProxyAuthenticator;
class CProxyResolver;
struct CProxyServer;

class CLibCurl
{
public:
    // The first use initialises libcurl globally.
    static bool IncUseCount();
    // The last use cleans libcurl up.
    static bool DecUseCount();
    static std::int32_t GetUseCount();

    // Sets the proxy options of the handle for one URL. pProxyAuthenticator and
    // pStrProxyServer may be null; pStrProxyServer receives "scheme://host:port" when a proxy
    // is used.
    static bool SetupProxy(CURL* pCurl, CProxyResolver* pProxyResolver, CProxyAuthenticator* pProxyAuthenticator,
                           const CKRString& rStrURL, CKRString* pStrProxyServer);

    // "scheme://host:port" of a resolved proxy; "direct" for the types without an address.
    static CKRString ToString(const CProxyServer& rProxyServer);

    // The libcurl the program was built against (the header's version text).
    static constexpr const char* EXPECTED_VERSION = LIBCURL_VERSION;

private:
    static std::mutex& GetUseCountMutex();

    static std::int32_t s_nRefCount;
};
