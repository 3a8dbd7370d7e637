/*
 * Finds a URL's proxy in the environment. Resolve parses the URL. ResolveParsed picks the first
 * set variable for its scheme, checks the host and port against no_proxy, and only then parses the
 * variable's value. Each outcome adds one line to the bound network log when one is given. That
 * line is built only from the URL's scheme, host and port and the variable's name. Nothing is
 * cached, so a change to the environment shows on the next call.
 */
#include "krsrc/chromium/CProxyEnvironment.h"

#include "krsrc/chromium/CParsedURL.h"
#include "krsrc/chromium/ProxyText.h"

#include "quillmoor/QuillmoorLog.h"

#include <cstdlib>
#include <string>

namespace {

// A variable's value when it is set and not empty.
bool ReadVariable(const char* szName, std::string_view& rsvValue)
{
    const char* szValue = std::getenv(szName);
    // An empty value counts as unset. For example, http_proxy="" falls through to HTTP_PROXY.
    if (szValue == nullptr || *szValue == '\0')
        return false;
    rsvValue = szValue;
    return true;
}

// Compares exactly, which works because CParsedURL has already lowercased the scheme.
ProxyType TypeOfScheme(std::string_view svScheme)
{
    if (svScheme == "http")
        return PROXY_TYPE_HTTP;
    if (svScheme == "https")
        return PROXY_TYPE_HTTPS;
    if (svScheme == "socks4" || svScheme == "socks4a")
        return PROXY_TYPE_SOCKS4;
    if (svScheme == "socks" || svScheme == "socks5" || svScheme == "socks5h")
        return PROXY_TYPE_SOCKS5;
    return PROXY_TYPE_OTHER;
}

// Used only for log text. PROXY_TYPE_OTHER falls through to "other".
const char* TypeName(ProxyType eType)
{
    switch (eType)
    {
    case PROXY_TYPE_NONE: return "no";
    case PROXY_TYPE_DIRECT: return "direct";
    case PROXY_TYPE_HTTPS: return "HTTPS";
    case PROXY_TYPE_HTTP: return "HTTP";
    case PROXY_TYPE_SOCKS4: return "SOCKS4";
    case PROXY_TYPE_SOCKS5: return "SOCKS5";
    case PROXY_TYPE_OTHER: break;
    }
    return "other";
}

} // namespace

bool CProxyEnvironment::FindProxyVariable(std::string_view svScheme, const char*& rszName, std::string_view& rsvValue)
{
    // Lowercase names come before uppercase ones, and all_proxy is the last resort for http and
    // https.
    const char* aszHttps[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    const char* aszHttp[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    const char* aszOther[] = {"all_proxy", "ALL_PROXY"};
    const auto find = [&](const auto& aszNames) {
        for (const char* szName : aszNames)
        {
            if (ReadVariable(szName, rsvValue))
            {
                rszName = szName;
                return true;
            }
        }
        return false;
    };
    // Any scheme other than http or https, such as "socks5", looks only at all_proxy and
    // ALL_PROXY.
    if (svScheme == "https")
        return find(aszHttps);
    if (svScheme == "http")
        return find(aszHttp);
    return find(aszOther);
}

CProxyBypassList CProxyEnvironment::GetBypassList()
{
    std::string_view svValue;
    // Without either variable the list is empty, so it bypasses nothing.
    if (ReadVariable("no_proxy", svValue) || ReadVariable("NO_PROXY", svValue))
        return CProxyBypassList::Parse(svValue);
    return CProxyBypassList();
}

bool CProxyEnvironment::ParseProxyValue(std::string_view svValue, CProxyServer& rServer)
{
    svValue = TrimProxyText(svValue);
    if (EqualsIgnoringAsciiCase(svValue, "direct://"))
    {
        rServer = CProxyServer();
        rServer.m_eType = PROXY_TYPE_DIRECT;
        return true;
    }
    CParsedURL url;
    const bool bParsed = (svValue.find("://") == std::string_view::npos)
                             ? CParsedURL::Parse(std::string("http://").append(svValue), url)
                             : CParsedURL::Parse(svValue, url);
    if (!bParsed)
        return false;
    rServer.m_eType = TypeOfScheme(url.GetScheme().View());
    rServer.m_strHost = url.GetHost();
    rServer.m_nPort = url.GetPort();
    return true;
}

int CProxyEnvironment::Resolve(std::string_view svURL, CProxyServer& rServer, const CBoundNetLog* pNetLog)
{
    CParsedURL url;
    if (!CParsedURL::Parse(svURL, url))
    {
        // The log line leaves out the refused text, since it may carry credentials.
        if (pNetLog)
            pNetLog->AddEntry("Proxy lookup refused an invalid URL");
        return PROXY_RESULT_INVALID_URL;
    }
    return ResolveParsed(url, rServer, pNetLog);
}

int CProxyEnvironment::ResolveParsed(const CParsedURL& url, CProxyServer& rServer, const CBoundNetLog* pNetLog)
{
    // The URL's user name, password, path and query stay out of the network log.
    const CKRString strTarget = CKRString::FormatString("%s://%s:%u", url.GetScheme().c_str(), url.GetHost().c_str(),
                                                        static_cast<unsigned>(url.GetPort()));
    const char* szName = nullptr;
    std::string_view svValue;
    // No variable means a direct connection, which is a success and not an error.
    if (!FindProxyVariable(url.GetScheme().View(), szName, svValue))
    {
        if (pNetLog)
            pNetLog->AddEntry(CKRString::FormatString("No proxy set for %s", strTarget.c_str()));
        rServer = CProxyServer();
        return PROXY_RESULT_OK;
    }
    // The bypass check comes before the value is parsed. A listed host therefore gets a direct
    // answer even when the variable holds an unusable value.
    if (GetBypassList().Matches(url.GetBareHost(), url.GetPort()))
    {
        if (pNetLog)
            pNetLog->AddEntry(CKRString::FormatString("No proxy for %s: listed in no_proxy", strTarget.c_str()));
        rServer = CProxyServer();
        return PROXY_RESULT_OK;
    }
    CProxyServer server;
    if (!ParseProxyValue(svValue, server))
    {
        // Names the variable only: its value may hold a user name and password.
        KR_LOG(QUILLMOOR, LVL_WARN, "The proxy variable %s does not hold a usable proxy address.", szName);
        if (pNetLog)
            pNetLog->AddEntry(CKRString::FormatString("Unusable proxy in %s for %s", szName, strTarget.c_str()));
        // rServer is left untouched here, unlike the direct cases above that reset it.
        return PROXY_RESULT_INVALID_PROXY_SETTING;
    }
    if (pNetLog)
        pNetLog->AddEntry(CKRString::FormatString("%s proxy %s:%u from %s for %s", TypeName(server.m_eType),
                                                  server.m_strHost.c_str(), static_cast<unsigned>(server.m_nPort),
                                                  szName, strTarget.c_str()));
    rServer = std::move(server);
    return PROXY_RESULT_OK;
}
