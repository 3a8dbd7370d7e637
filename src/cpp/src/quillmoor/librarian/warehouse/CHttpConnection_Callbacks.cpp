// The libcurl callbacks of the HTTP connection: status and proxy realm from the header
// lines, the body to the current handler.

#include "quillmoor/librarian/warehouse/CHttpConnection.h"

#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"

namespace {

// Copies the raw header line, its line ending included.
bool Helper_HeaderToString(const void* pvData, std::size_t nCount, std::size_t nSize, CKRString* pStrHeader)
{
    if (KR_HANDED_IN_NULL(pvData) || KR_HANDED_IN_NULL(pStrHeader))
        return false;
    pStrHeader->assign(static_cast<const char*>(pvData), nCount * nSize);
    return true;
}

} // namespace

// Example: Proxy-Authenticate: Basic realm="corp" yields "corp", and realm="" yields an empty
// realm with true. The prefix match is case-sensitive.
bool ParseProxyAuthRealm(const CKRString& strHeader, CKRString& rStrRealm)
{
    static constexpr std::string_view svPrefix = "Proxy-Authenticate:";
    static constexpr std::string_view svRealm = "realm=\"";
    const std::string_view svHeader = strHeader.View();
    if (svHeader.substr(0, svPrefix.size()) != svPrefix)
        return false;
    const std::size_t nStart = svHeader.find(svRealm);
    if (nStart == std::string_view::npos)
        return false;
    const std::size_t nValue = nStart + svRealm.size();
    const std::size_t nEnd = svHeader.find('"', nValue);
    if (nEnd == std::string_view::npos)
        return false;
    rStrRealm = CKRString(svHeader.substr(nValue, nEnd - nValue));
    return true;
}

// libcurl calls this once per header line, status lines included. Returning anything other than
// the line's size makes libcurl abort the transfer, and the all-ones size_t is used for that.
std::size_t CHttpConnection::ReceiveHeader(void* pvData, std::size_t nSize, std::size_t nCount,
                                           CHttpConnection* pConnection)
{
    if (KR_IS_NULL(pConnection) || KR_IS_NULL(pConnection->m_pCurlHandle))
        return static_cast<std::size_t>(-1);
    if (pConnection->m_bShutdown)
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Returning 0 (shutdown)");
        return 0;
    }
    // Each status line starts a response anew: a proxy's answer to CONNECT comes before the
    // server's own.
    const std::size_t nBytes = nSize * nCount;
    // Through a proxy, "HTTP/1.1 200 Connection established" and its headers come first; the
    // server's status line then clears the code so it is read again. The CONNECT code is the
    // fallback while libcurl has no response code of its own.
    if (nBytes >= 5 && std::string_view(static_cast<const char*>(pvData), 5) == "HTTP/")
        pConnection->m_nResponseCode = 0;
    // The code is read only while unknown, so the later header lines of the same response need no
    // lookup.
    if (pConnection->m_nResponseCode == 0)
    {
        long nCode = 0;
        curl_easy_getinfo(pConnection->m_pCurlHandle, CURLINFO_RESPONSE_CODE, &nCode);
        if (nCode == 0)
            curl_easy_getinfo(pConnection->m_pCurlHandle, CURLINFO_HTTP_CONNECTCODE, &nCode);
        pConnection->m_nResponseCode = static_cast<std::int32_t>(nCode);
        if (nCode != 0)
            KR_LOG(QUILLMOOR, nCode == 200 ? 15 : 4, "HTTPResponseCode %d", static_cast<int>(nCode));
    }
    // With an authenticator, a 407 only yields the realm and never creates an error handler, so
    // the challenge isn't treated as an error response.
    if (pConnection->m_nResponseCode == 407 && pConnection->m_pProxyAuthenticator)
    {
        CKRString strHeader;
        if (KR_CALL_FAILED(Helper_HeaderToString(pvData, nCount, nSize, &strHeader)))
            return static_cast<std::size_t>(-1);
        CKRString strRealm;
        if (ParseProxyAuthRealm(strHeader, strRealm))
        {
            pConnection->m_strProxyAuthRealm = strRealm;
            KR_LOG(QUILLMOOR, LVL_INFO, "Proxy Authenticate realm: %s", PeerTextForLog(strRealm.View()).c_str());
        }
    }
    else if (pConnection->m_nResponseCode >= 300)
    {
        if (!pConnection->m_pErrorHandler)
        {
            pConnection->m_pErrorHandler = new CHttpResponseHandler_Error();
            if (KR_CREATION_FAILED(pConnection->m_pErrorHandler))
                return static_cast<std::size_t>(-1);
            pConnection->m_pResponseHandler = pConnection->m_pErrorHandler;
        }
        std::string_view svHeader(static_cast<const char*>(pvData), nBytes);
        while (!svHeader.empty() && (svHeader.back() == '\n' || svHeader.back() == '\r'))
            svHeader.remove_suffix(1);
        CKRString strHeader(svHeader);
        pConnection->m_pErrorHandler->AddHeader(strHeader);
    }
    return nBytes;
}

// A null handler aborts the transfer. A 407 body is swallowed so that it reaches no handler, and a
// handler's refusal also aborts the transfer.
std::size_t CHttpConnection::ReceiveData(void* pvData, std::size_t nSize, std::size_t nCount,
                                         CHttpConnection* pConnection)
{
    if (KR_IS_NULL(pConnection) || KR_IS_NULL(pConnection->m_pResponseHandler))
        return static_cast<std::size_t>(-1);
    if (pConnection->m_bShutdown)
    {
        KR_LOG(QUILLMOOR, LVL_WARN, "Returning 0 (Shutdown)");
        return 0;
    }
    if (pConnection->m_nResponseCode == 407 && pConnection->m_pProxyAuthenticator)
        return nSize * nCount;
    if (KR_CALL_FAILED(pConnection->m_pResponseHandler->ReceiveData(pConnection, pvData, nCount * nSize)))
        return static_cast<std::size_t>(-1);
    return nSize * nCount;
}
