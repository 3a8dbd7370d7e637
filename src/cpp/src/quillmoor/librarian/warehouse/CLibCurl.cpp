/*
 * Manages libcurl process-wide. A mutex-guarded use count runs curl_global_init on the first
 * increment and curl_global_cleanup when the count returns to zero. SetupProxy maps the resolver's
 * answer for one URL onto an easy handle's proxy address, type and optional credentials. Each
 * successful IncUseCount is to be matched by one DecUseCount.
 */
#include "quillmoor/librarian/warehouse/CLibCurl.h"

#include "krsrc/chromium/CProxyResolver.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/warehouse/CProxyAuthenticator.h"
#include "quillmoor/services/CProxyCredentials.h"

// Successful IncUseCount calls not yet matched by DecUseCount; it is read and changed only under
// the mutex from GetUseCountMutex.
std::int32_t CLibCurl::s_nRefCount = 0;

std::mutex& CLibCurl::GetUseCountMutex()
{
    // A function-local static is built on first use, so the mutex exists whatever order the static
    // objects of other files are initialised in.
    static std::mutex s_mutex;
    return s_mutex;
}

std::int32_t CLibCurl::GetUseCount()
{
    std::lock_guard<std::mutex> lock(GetUseCountMutex());
    return s_nRefCount;
}

bool CLibCurl::IncUseCount()
{
    std::lock_guard<std::mutex> lock(GetUseCountMutex());
    // A negative count is refused outright rather than increased.
    if (KR_IS_FALSE(s_nRefCount >= 0))
        return false;
    const curl_version_info_data* pCurlVersionData = curl_version_info(CURLVERSION_NOW);
    if (KR_IS_NULL(pCurlVersionData))
        return false;
    const char* pszCurlVersion = pCurlVersionData->version;
    if (KR_IS_NULL(pszCurlVersion))
        return false;
    const CKRString strBuiltVersion = CKRString::FromAscii(EXPECTED_VERSION);
    const CKRString strDllVersion = CKRString::FromAscii(pszCurlVersion);
    // A version mismatch only logs; the count still goes up and libcurl is still used.
    if (KR_IS_FALSE(strBuiltVersion == strDllVersion))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "quillmoor was built against libcurl %s but the DLL version is %s",
               strBuiltVersion.c_str(), strDllVersion.c_str());
        KR_LOG(QUILLMOOR, LVL_WARN, "Execution will continue but connections may not function correctly.");
    }
    // Only the first user initialises. When init fails, the count stays at 0, so the next call
    // tries again.
    if (s_nRefCount == 0)
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Initializing libcurl");
        const CURLcode eCode = curl_global_init(CURL_GLOBAL_ALL);
        if (KR_IS_FALSE(eCode == CURLE_OK))
            return false;
    }
    // Counted only after init succeeded, so a failed init records no use.
    ++s_nRefCount;
    KR_LOG(QUILLMOOR, LVL_INFO, "Incremented libcurl use count to %d", s_nRefCount);
    return true;
}

bool CLibCurl::DecUseCount()
{
    std::lock_guard<std::mutex> lock(GetUseCountMutex());
    // The count never goes below zero, so an unmatched DecUseCount cannot run cleanup a second
    // time.
    if (KR_IS_FALSE(s_nRefCount > 0))
        return false;
    --s_nRefCount;
    KR_LOG(QUILLMOOR, LVL_INFO, "Decremented libcurl use count to %d", s_nRefCount);
    // Cleanup runs while the mutex is held, so no IncUseCount can start a new init halfway through
    // it.
    if (s_nRefCount == 0)
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Cleaning up libcurl");
        curl_global_cleanup();
    }
    return true;
}

CKRString CLibCurl::ToString(const CProxyServer& rProxyServer)
{
    const char* szScheme = nullptr;
    switch (rProxyServer.m_eType)
    {
    case PROXY_TYPE_HTTPS:
        szScheme = "https";
        break;
    case PROXY_TYPE_HTTP:
        szScheme = "http";
        break;
    case PROXY_TYPE_SOCKS4:
        szScheme = "socks4";
        break;
    case PROXY_TYPE_SOCKS5:
        szScheme = "socks5";
        break;
    default:
        return CKRString::FromAscii("direct");
    }
    return CKRString::FormatString("%s://%s:%d", szScheme, rProxyServer.m_strHost.c_str(),
                                   static_cast<int>(rProxyServer.m_nPort));
}

bool CLibCurl::SetupProxy(CURL* pCurl, CProxyResolver* pProxyResolver, CProxyAuthenticator* pProxyAuthenticator,
                          const CKRString& rStrURL, CKRString* pStrProxyServer)
{
    if (KR_HANDED_IN_NULL(pCurl) || KR_HANDED_IN_NULL(pProxyResolver))
        return false;
    CProxyServer objProxyServer;
    if (KR_CALL_FAILED(pProxyResolver->ResolveProxy(rStrURL.c_str(), &objProxyServer)))
        return false;

    // Sits below every CURLPROXY value; each case that leaves it at -1 ends in a direct
    // connection.
    long nCurlType = -1; // -1: direct
    // Switching on an int lets a value outside the enum reach the default branch and log its
    // number.
    switch (static_cast<int>(objProxyServer.m_eType))
    {
    case PROXY_TYPE_NONE:
        KR_LOG(QUILLMOOR, LVL_WARN, "No proxy type given, trying direct connection.");
        break;
    case PROXY_TYPE_DIRECT:
        break;
    case PROXY_TYPE_HTTPS:
        // An HTTPS proxy is told to libcurl as HTTP, although ToString still reports the scheme
        // "https" to the caller.
        KR_LOG(QUILLMOOR, LVL_WARN, "No support for HTTPS proxies in libcurl.  Will try HTTP.");
        nCurlType = CURLPROXY_HTTP;
        break;
    case PROXY_TYPE_HTTP:
        nCurlType = CURLPROXY_HTTP;
        break;
    case PROXY_TYPE_SOCKS4:
        nCurlType = CURLPROXY_SOCKS4;
        break;
    case PROXY_TYPE_SOCKS5:
        nCurlType = CURLPROXY_SOCKS5;
        break;
    case PROXY_TYPE_OTHER:
        KR_LOG(QUILLMOOR, LVL_WARN, "Unknown proxy type given, trying direct connection.");
        break;
    default:
        KR_LOG(QUILLMOOR, LVL_WARN, "Unknown proxy type %d, trying direct connection.",
               static_cast<int>(objProxyServer.m_eType));
        break;
    }

    CURLcode eCode = CURLE_OK;
    if (nCurlType < 0)
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Decided not to use a proxy for URL %s", rStrURL.c_str());
        // An empty CURLOPT_PROXY turns proxies off for this handle, including one that would come
        // from libcurl's proxy environment variables.
        eCode = curl_easy_setopt(pCurl, CURLOPT_PROXY, "");
        if (eCode != CURLE_OK)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting proxy to '': %s", curl_easy_strerror(eCode));
            return false;
        }
        return true;
    }

    // libcurl gets host:port with no scheme, and the type goes separately through
    // CURLOPT_PROXYTYPE; only pStrProxyServer carries the scheme.
    const CKRString strProxy =
        CKRString::FormatString("%s:%d", objProxyServer.m_strHost.c_str(), static_cast<int>(objProxyServer.m_nPort));
    KR_LOG(QUILLMOOR, LVL_INFO, "Decided to use a proxy of type %d at %s for URL %s", static_cast<int>(nCurlType),
           strProxy.c_str(), rStrURL.c_str());
    if (pStrProxyServer)
        *pStrProxyServer = ToString(objProxyServer);
    eCode = curl_easy_setopt(pCurl, CURLOPT_PROXY, strProxy.c_str());
    if (eCode != CURLE_OK)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting proxy to '%s': %s", strProxy.c_str(), curl_easy_strerror(eCode));
        return false;
    }
    eCode = curl_easy_setopt(pCurl, CURLOPT_PROXYTYPE, nCurlType);
    if (eCode != CURLE_OK)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting proxy to %d: %s", static_cast<int>(nCurlType),
               curl_easy_strerror(eCode));
        return false;
    }

    // Having no authenticator, or one that returns false, leaves the credentials unset and still
    // succeeds.
    if (!pProxyAuthenticator)
        return true;
    CProxyCredentials objCredentials;
    if (!pProxyAuthenticator->GetCredentials(&objCredentials))
        return true;
    // libcurl copies option strings, so the credentials object may go away once SetupProxy
    // returns.
    eCode = curl_easy_setopt(pCurl, CURLOPT_PROXYUSERNAME, objCredentials.GetUsername().c_str());
    if (eCode != CURLE_OK)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting proxy username: %s", curl_easy_strerror(eCode));
        return false;
    }
    eCode = curl_easy_setopt(pCurl, CURLOPT_PROXYPASSWORD, objCredentials.GetPassword().c_str());
    if (eCode != CURLE_OK)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting proxy password: %s", curl_easy_strerror(eCode));
        return false;
    }
    return true;
}
