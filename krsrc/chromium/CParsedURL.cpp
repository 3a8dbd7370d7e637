/*
 * Wraps libcurl's URL API. Parse hands the text to a curl URL handle and reads back the scheme,
 * host and port. It lowercases the scheme and host, and takes the default port unless the text
 * names one. Handles and returned strings sit in unique_ptrs with curl's own release functions, so
 * each early return frees them.
 */
#include "krsrc/chromium/CParsedURL.h"

#include "krsrc/chromium/ProxyText.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace {

struct CurlUrlDeleter
{
    void operator()(CURLU* pURL) const { curl_url_cleanup(pURL); }
};

struct CurlStringDeleter
{
    void operator()(char* sz) const { curl_free(sz); }
};

using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Gives an empty pointer whenever curl reports an error for the part. With flags 0, that includes
// asking for the port of a URL that names none.
CurlString GetPart(CURLU* pURL, CURLUPart ePart)
{
    char* sz = nullptr;
    if (curl_url_get(pURL, ePart, &sz, 0) != CURLUE_OK)
        return CurlString();
    return CurlString(sz);
}

} // namespace

std::uint16_t CParsedURL::DefaultPort(std::string_view svScheme)
{
    if (svScheme == "http")
        return 80;
    if (svScheme == "https")
        return 443;
    if (svScheme == "socks" || svScheme == "socks4" || svScheme == "socks4a" || svScheme == "socks5" ||
        svScheme == "socks5h")
        return 1080;
    return 0;
}

bool CParsedURL::Parse(std::string_view svText, CParsedURL& rURL)
{
    // The parser needs a terminated text; an embedded NUL would cut it, so refuse it.
    if (svText.empty() || svText.find('\0') != std::string_view::npos)
        return false;
    const std::string strText(svText);
    std::unique_ptr<CURLU, CurlUrlDeleter> upURL(curl_url());
    // CURLU_NON_SUPPORT_SCHEME lets a scheme that libcurl has no protocol for still parse, so the
    // scheme is kept whatever it is.
    if (!upURL || curl_url_set(upURL.get(), CURLUPART_URL, strText.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;

    const CurlString szScheme = GetPart(upURL.get(), CURLUPART_SCHEME);
    const CurlString szHost = GetPart(upURL.get(), CURLUPART_HOST);
    // Either part coming back empty counts as a failure, just like a missing part.
    if (!szScheme || !szHost || *szScheme == '\0' || *szHost == '\0')
        return false;

    CParsedURL url;
    url.m_strScheme = CKRString(std::string_view(szScheme.get()));
    url.m_strHost = CKRString(std::string_view(szHost.get()));
    ToLowerAscii(url.m_strScheme);
    ToLowerAscii(url.m_strHost);
    url.m_nPort = DefaultPort(url.m_strScheme.View());

    if (const CurlString szPort = GetPart(upURL.get(), CURLUPART_PORT))
    {
        if (!ParsePortNumber(szPort.get(), url.m_nPort))
            return false;
    }
    // rURL is written only here, so a failed parse leaves the caller's object as it was.
    rURL = std::move(url);
    return true;
}

std::string_view CParsedURL::GetBareHost() const
{
    std::string_view svHost = m_strHost.View();
    // "[::1]" becomes "::1", which is the form the bypass list stores for bracketed entries.
    if (svHost.size() >= 2 && svHost.front() == '[' && svHost.back() == ']')
        svHost = svHost.substr(1, svHost.size() - 2);
    return svHost;
}
