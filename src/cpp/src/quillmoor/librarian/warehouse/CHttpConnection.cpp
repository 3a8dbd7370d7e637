/*
 * Drives one libcurl easy handle. The constructor configures it once: agent, connect timeout, no
 * signals, CA verification and the low-speed abort. Each request then resets the method,
 * callbacks, body and allowed schemes before performing. During the transfer the callbacks fill
 * m_nResponseCode and pass body bytes to m_pResponseHandler, which an error handler replaces once
 * a status of 300 or more arrives. Afterwards OnTransferFailed or OnTransferCompleted turns a 407
 * into a call to the authenticator and otherwise logs and drops the error handler. The typed
 * wrappers choose the body handler, and the file wrapper allows https alone.
 */
#include "quillmoor/librarian/warehouse/CHttpConnection.h"

#include "krcommon/CTobbleParser.h"
#include "krsrc/chromium/CProxyResolver.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/warehouse/CLibCurl.h"
#include "quillmoor/librarian/warehouse/CProxyAuthenticator.h"
#include "quillmoor/services/CQuillmoorToolkit.h"

#include <limits>
#include <string_view>

// The use count goes up first, so the destructor's decrement balances even after an early return.
// Every early return leaves m_strCAFile empty, which makes each later request refuse at once, so a
// half-built connection fails when used rather than here.
CHttpConnection::CHttpConnection(CProxyAuthenticator* pProxyAuthenticator, bool bUseNetworkingStack,
                                 long nLowSpeedLimit, long nLowSpeedTimeSeconds)
    : m_pProxyAuthenticator(pProxyAuthenticator)
{
    CLibCurl::IncUseCount();
    if (bUseNetworkingStack)
    {
        // Without the networking stack no resolver exists, and requests set no proxy.
        m_pProxyResolver = new CProxyResolver();
        if (KR_CREATION_FAILED(m_pProxyResolver))
            return;
    }
    m_pCurlHandle = curl_easy_init();
    if (KR_IS_NULL(m_pCurlHandle))
        return;
    CURLcode eCode = curl_easy_setopt(m_pCurlHandle, CURLOPT_USERAGENT, USER_AGENT);
    if (eCode != CURLE_OK)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting user agent: %s", curl_easy_strerror(eCode));
        return;
    }
    eCode = curl_easy_setopt(m_pCurlHandle, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    if (eCode != CURLE_OK)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting connect timeout: %s", curl_easy_strerror(eCode));
        return;
    }
    // libcurl must not use signals for its timeouts, since transfers run on the client's request
    // thread.
    eCode = curl_easy_setopt(m_pCurlHandle, CURLOPT_NOSIGNAL, 1L);
    if (eCode != CURLE_OK)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting nosignal option: %s", curl_easy_strerror(eCode));
        return;
    }
    CKRString strCAFile;
    if (KR_CALL_FAILED(CQuillmoorToolkit::GetCAFilePath(strCAFile)))
        return;
    KR_LOG(QUILLMOOR, LVL_INFO, "Using CA file %s", strCAFile.c_str());
    // Peers are verified against the CA file, names included.
    curl_easy_setopt(m_pCurlHandle, CURLOPT_CAINFO, strCAFile.c_str());
    // A null CA path leaves the CA file as the only trust source. Host check level 2 requires the
    // certificate to name the host.
    curl_easy_setopt(m_pCurlHandle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(m_pCurlHandle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_pCurlHandle, CURLOPT_SSL_VERIFYHOST, 2L);
    // A stalled peer must not hold the request thread for ever.
    curl_easy_setopt(m_pCurlHandle, CURLOPT_LOW_SPEED_LIMIT, nLowSpeedLimit);
    curl_easy_setopt(m_pCurlHandle, CURLOPT_LOW_SPEED_TIME, nLowSpeedTimeSeconds);
    // Stored last: only a handle that got through every step above has a CA file, and
    // MakeRequestWithProtocols checks for one.
    m_strCAFile = strCAFile;
}

// The resolver and the error handler are owned here; deleting a null pointer does nothing.
CHttpConnection::~CHttpConnection()
{
    if (m_pCurlHandle)
        curl_easy_cleanup(m_pCurlHandle);
    delete m_pProxyResolver;
    delete m_pErrorHandler;
    CLibCurl::DecUseCount();
}

// Only sets the flag. The header and data callbacks return 0 when they see it, which makes libcurl
// abort the running transfer, and every later transfer aborts at its first callback.
bool CHttpConnection::Shutdown()
{
    m_bShutdown = true;
    return true;
}

// Runs before each transfer because the handle keeps its options between requests. Only GET and
// POST are known; any other method fails before the handle is touched.
bool CHttpConnection::SetRequestOptions(int eMethod, const CKRString& rStrPostData, const char* szProtocols)
{
    CURLcode eCode = CURLE_OK;
    if (eMethod == METHOD_GET)
        eCode = curl_easy_setopt(m_pCurlHandle, CURLOPT_HTTPGET, 1L);
    else if (eMethod == METHOD_POST)
        eCode = curl_easy_setopt(m_pCurlHandle, CURLOPT_POST, 1L);
    else
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown HTTP request method %d", eMethod);
        return false;
    }
    if (eCode != CURLE_OK)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting request method: %s", curl_easy_strerror(eCode));
        return false;
    }
    struct Setting
    {
        CURLoption eOption;
        const void* pValue;
        const char* szError;
    };
    // The data entries make this connection the last argument that ReceiveHeader and ReceiveData
    // receive.
    const Setting aSettings[] = {
        {CURLOPT_HEADERFUNCTION, reinterpret_cast<const void*>(&ReceiveHeader), "CURL: Error setting header function: %s"},
        {CURLOPT_HEADERDATA, this, "CURL: Error setting header data: %s"},
        {CURLOPT_WRITEFUNCTION, reinterpret_cast<const void*>(&ReceiveData), "CURL: Error setting write function: %s"},
        {CURLOPT_WRITEDATA, this, "CURL: Error setting write data: %s"},
    };
    for (const Setting& rSetting : aSettings)
    {
        eCode = curl_easy_setopt(m_pCurlHandle, rSetting.eOption, rSetting.pValue);
        if (eCode != CURLE_OK)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, rSetting.szError, curl_easy_strerror(eCode));
            return false;
        }
    }
    // libcurl keeps a pointer to the post text rather than a copy, so rStrPostData must live until
    // the transfer ends. It does, being held by the caller of MakeRequestWithProtocols for the
    // whole perform.
    if (!rStrPostData.empty())
    {
        eCode = curl_easy_setopt(m_pCurlHandle, CURLOPT_POSTFIELDS, rStrPostData.c_str());
        if (eCode != CURLE_OK)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting post data: %s", curl_easy_strerror(eCode));
            return false;
        }
        eCode = curl_easy_setopt(m_pCurlHandle, CURLOPT_POSTFIELDSIZE, static_cast<long>(rStrPostData.size()));
        if (eCode != CURLE_OK)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting post data size: %s", curl_easy_strerror(eCode));
            return false;
        }
    }
    // Restricts the schemes the transfer may use, for instance "https" alone for file downloads.
    eCode = curl_easy_setopt(m_pCurlHandle, CURLOPT_PROTOCOLS_STR, szProtocols);
    if (eCode != CURLE_OK)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting allowed protocols: %s", curl_easy_strerror(eCode));
        return false;
    }
    return true;
}

// Example: "a b/c" becomes "a%20b%2Fc" and ".." becomes "%2E%2E". "x..y" keeps its dots, since
// only a whole "." or ".." can climb.
bool CHttpConnection::EscapePathComponent(const CKRString& rStrText, CKRString& rStrEscaped)
{
    const std::string_view svText = rStrText.View();
    // A length of 0 would make libcurl measure the text up to a NUL.
    if (svText.empty())
    {
        rStrEscaped = CKRString();
        return true;
    }
    // curl_easy_escape takes an int length, so longer text is refused rather than truncated.
    if (svText.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Path component of %zu bytes is too long to escape.", svText.size());
        return false;
    }
    // The handle is not needed to escape.
    char* szEscaped = curl_easy_escape(nullptr, svText.data(), static_cast<int>(svText.size()));
    if (KR_IS_NULL(szEscaped))
        return false;
    const std::string_view svEscaped(szEscaped);
    // Dots are left as they are, so a component of only "." or ".." would still climb.
    if (svEscaped == "." || svEscaped == "..")
        rStrEscaped = svEscaped.size() == 1 ? "%2E" : "%2E%2E";
    else
        rStrEscaped = szEscaped;
    // Text allocated by libcurl must go back through curl_free.
    curl_free(szEscaped);
    return true;
}

bool CHttpConnection::MakeRequest(int eMethod, const CKRString& rStrServer, const CKRString& rStrPath,
                                  const CKRString& rStrPostData, CHttpResponseHandler* pResponseHandler)
{
    return MakeRequestWithProtocols(eMethod, rStrServer, rStrPath, rStrPostData, pResponseHandler, "http,https");
}

bool CHttpConnection::MakeRequestWithProtocols(int eMethod, const CKRString& rStrServer, const CKRString& rStrPath,
                                               const CKRString& rStrPostData, CHttpResponseHandler* pResponseHandler,
                                               const char* szProtocols)
{
    // Cleared before any early return, so WasProxyChallenged speaks only of this call.
    m_bProxyChallenged = false;
    if (KR_HANDED_IN_NULL(pResponseHandler) || KR_IS_NULL(m_pCurlHandle))
        return false;
    if (m_strCAFile.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "No CA file set!  Can't make any connections!");
        return false;
    }
    if (!SetRequestOptions(eMethod, rStrPostData, szProtocols))
        return false;

    // Only spaces are escaped here. Anything else in the path, "?" and "/" included, goes out as
    // given, so components must be escaped beforehand with EscapePathComponent.
    CKRString strURL = rStrServer;
    for (char ch : rStrPath)
    {
        if (ch == ' ')
            strURL += "%20";
        else
            strURL += ch;
    }
    CKRString strProxyServer;
    // A proxy is set up for this very URL. strProxyServer, filled by SetupProxy, is what the
    // authenticator is later told.
    if (m_pProxyResolver &&
        KR_CALL_FAILED(CLibCurl::SetupProxy(m_pCurlHandle, m_pProxyResolver, m_pProxyAuthenticator, strURL,
                                            &strProxyServer)))
        return false;

    KR_LOG(QUILLMOOR, LVL_INFO, "Making request to %s", strURL.c_str());
    const CURLcode eURLCode = curl_easy_setopt(m_pCurlHandle, CURLOPT_URL, strURL.c_str());
    if (eURLCode != CURLE_OK)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error setting curl URL: %s", curl_easy_strerror(eURLCode));
        return false;
    }
    // Per-transfer state is reset just before perform: the header callback reads the status
    // afresh, the callbacks write into this handler, and a realm from an earlier challenge can't
    // carry into this one.
    m_nResponseCode = 0;
    m_pResponseHandler = pResponseHandler;
    m_strProxyAuthRealm.clear();
    const CURLcode eCode = curl_easy_perform(m_pCurlHandle);
    if (eCode != CURLE_OK)
        return OnTransferFailed(eCode, strProxyServer);
    return OnTransferCompleted(strProxyServer);
}

// Both callers check that an authenticator exists. The result of OnAuthRequired is not acted on.
void CHttpConnection::TellAuthenticator(const CKRString& strProxyServer)
{
    m_bProxyChallenged = true;
    KR_CALL_FAILED(m_pProxyAuthenticator->OnAuthRequired(strProxyServer, m_strProxyAuthRealm));
}

// A failed transfer makes the next one open a fresh connection, and the error handler is dropped
// without being logged. After Shutdown, a 407 counts as a plain failure.
bool CHttpConnection::OnTransferFailed(CURLcode eCode, const CKRString& strProxyServer)
{
    curl_easy_setopt(m_pCurlHandle, CURLOPT_FRESH_CONNECT, 1L);
    delete m_pErrorHandler;
    m_pErrorHandler = nullptr;
    m_pResponseHandler = nullptr;
    // libcurl ends the transfer when a proxy refuses the CONNECT of an https URL; that is the
    // same challenge as a 407 answer to a plain request.
    if (m_nResponseCode == 407 && m_pProxyAuthenticator && !m_bShutdown)
    {
        TellAuthenticator(strProxyServer);
        return true;
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "CURL: Error %d performing request: %s", static_cast<int>(eCode), curl_easy_strerror(eCode));
    return false;
}

// Connection reuse is allowed again. A 407 with an authenticator returns true, because the header
// callback never creates an error handler for a challenge. Otherwise an error handler means a
// status of 300 or more: for a 404, say, its headers and body are logged with the final URL, and
// the call returns false.
bool CHttpConnection::OnTransferCompleted(const CKRString& strProxyServer)
{
    curl_easy_setopt(m_pCurlHandle, CURLOPT_FRESH_CONNECT, 0L);
    if (m_nResponseCode == 407 && m_pProxyAuthenticator)
    {
        TellAuthenticator(strProxyServer);
        m_pResponseHandler = nullptr;
        return true;
    }
    if (m_pErrorHandler)
    {
        char* pszURL = nullptr;
        curl_easy_getinfo(m_pCurlHandle, CURLINFO_EFFECTIVE_URL, &pszURL);
        if (!KR_IS_NULL(pszURL))
            m_pErrorHandler->LogResponse(m_nResponseCode, CKRString::FromAscii(pszURL));
        delete m_pErrorHandler;
        m_pErrorHandler = nullptr;
        m_pResponseHandler = nullptr;
        return false;
    }
    m_pResponseHandler = nullptr;
    return true;
}

bool CHttpConnection::MakeRequestForString(int eMethod, const CKRString& rStrServer, const CKRString& rStrPath,
                                           const CKRString& rStrPostData, CKRString* pStrResponse)
{
    if (KR_HANDED_IN_NULL(pStrResponse))
        return false;
    // On a proxy challenge MakeRequest succeeds without any body reaching the buffer.
    CHttpResponseHandler_Buffer objResponseHandler;
    if (KR_CALL_FAILED(MakeRequest(eMethod, rStrServer, rStrPath, rStrPostData, &objResponseHandler)))
        return false;
    return objResponseHandler.GetResponse(*pStrResponse);
}

// The body streams into the caller's parser as it arrives, bounded by uMaxBytes through the
// handler. After a proxy challenge no body was fed, so finishing the parse is skipped and the call
// returns true.
bool CHttpConnection::MakeRequestForXML(int eMethod, const CKRString& rStrServer, const CKRString& rStrPath,
                                        const CKRString& rStrPostData, CTobbleParser* pXMLParser,
                                        std::uint64_t uMaxBytes)
{
    if (KR_HANDED_IN_NULL(pXMLParser))
        return false;
    CHttpResponseHandler_XML objResponseHandler(pXMLParser);
    objResponseHandler.SetMaxBytes(uMaxBytes);
    if (KR_CALL_FAILED(MakeRequest(eMethod, rStrServer, rStrPath, rStrPostData, &objResponseHandler)))
        return false;
    // A document cut short by a clean close must not pass for a whole one.
    if (!m_bProxyChallenged && KR_CALL_FAILED(pXMLParser->FinishParsing()))
        return false;
    return true;
}

// The file is opened before any network work, so an unwritable path fails at once. The call also
// returns true after a proxy challenge, which WasProxyChallenged tells apart.
bool CHttpConnection::MakeRequestForFile(int eMethod, const CKRString& rStrServer, const CKRString& rStrPath,
                                         const CKRString& rStrPostData, const CKRString& rStrFilename,
                                         std::atomic<std::uint64_t>* pProgress, std::uint64_t uMaxBytes,
                                         CGrowingFile* pGrowing)
{
    CHttpResponseHandler_File objResponseHandler(rStrFilename, pProgress, pGrowing);
    if (!objResponseHandler.IsOpen())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Could not open %s for writing.", rStrFilename.c_str());
        return false;
    }
    objResponseHandler.SetMaxBytes(uMaxBytes);
    if (KR_CALL_FAILED(MakeRequestWithProtocols(eMethod, rStrServer, rStrPath, rStrPostData, &objResponseHandler,
                                                "https")))
        return false;
    return true;
}
