#pragma once
// The librarian's HTTP client: one libcurl easy handle making one GET or POST at a time and
// handing the body to a buffer, an incremental XML parser or a file. A proxy is picked per
// request through the system proxy resolver; a proxy's challenge goes to the authenticator.
// Peers are verified against the CA file, and transfers are bounded.

#include "krcommon/CKRString.h"
#include "quillmoor/librarian/warehouse/CCWClientSettings.h"
#include "quillmoor/librarian/warehouse/CHttpResponseHandler.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <curl/curl.h>

class CProxyAuthenticator;
class CProxyResolver;
class CTobbleParser;

class CHttpConnection
{
public:
    enum
    {
        METHOD_GET = 0,
        METHOD_POST = 1,
    };

    static constexpr const char* USER_AGENT = "Tarvo Keld Quillmoor API Client/1.0";
    static constexpr long CONNECT_TIMEOUT_SECONDS = 5;
    // A transfer slower than this many bytes a second for this long is abandoned.
    static constexpr long LOW_SPEED_LIMIT = CCWClientSettings::DEFAULT_LOW_SPEED_LIMIT;
    static constexpr long LOW_SPEED_TIME_SECONDS = CCWClientSettings::DEFAULT_LOW_SPEED_TIME_SECONDS;

    // A transfer slower than nLowSpeedLimit bytes per second for nLowSpeedTimeSeconds is abandoned.
    CHttpConnection(CProxyAuthenticator* pProxyAuthenticator, bool bUseNetworkingStack,
                    long nLowSpeedLimit = LOW_SPEED_LIMIT, long nLowSpeedTimeSeconds = LOW_SPEED_TIME_SECONDS);
    ~CHttpConnection();
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    // True when the transfer completed without an error status; also true after a proxy's
    // challenge when an authenticator is present (the authenticator has been told).
    bool MakeRequest(int eMethod, const CKRString& rStrServer, const CKRString& rStrPath,
                     const CKRString& rStrPostData, CHttpResponseHandler* pResponseHandler);
    bool MakeRequestForString(int eMethod, const CKRString& rStrServer, const CKRString& rStrPath,
                              const CKRString& rStrPostData, CKRString* pStrResponse);
    // The caller has started the parser; the document must be complete when the transfer
    // ends. uMaxBytes bounds the document (0: no bound).
    bool MakeRequestForXML(int eMethod, const CKRString& rStrServer, const CKRString& rStrPath,
                           const CKRString& rStrPostData, CTobbleParser* pXMLParser, std::uint64_t uMaxBytes = 0);
    // HTTPS only; a body past uMaxBytes (when above 0) is abandoned. pProgress may be null;
    // pGrowing, when given, is told how far the file is written as it grows.
    bool MakeRequestForFile(int eMethod, const CKRString& rStrServer, const CKRString& rStrPath,
                            const CKRString& rStrPostData, const CKRString& rStrFilename,
                            std::atomic<std::uint64_t>* pProgress, std::uint64_t uMaxBytes = 0,
                            CGrowingFile* pGrowing = nullptr);

    // A text to be put into a request path as one component, percent-escaped (every byte but
    // letters, digits and "-._~", and the dots of "." and ".."), so it can't climb to another
    // path or add a query. False when it can't be escaped.
    static bool EscapePathComponent(const CKRString& rStrText, CKRString& rStrEscaped);

    // Makes a running transfer abort at its next callback; for good.
    bool Shutdown();
    bool IsShutdown() const { return m_bShutdown; }
    // True when the last request ended at a proxy's challenge.
    bool WasProxyChallenged() const { return m_bProxyChallenged; }

    static std::size_t ReceiveHeader(void* pvData, std::size_t nSize, std::size_t nCount, CHttpConnection* pConnection);
    static std::size_t ReceiveData(void* pvData, std::size_t nSize, std::size_t nCount, CHttpConnection* pConnection);

private:
    bool MakeRequestWithProtocols(int eMethod, const CKRString& rStrServer, const CKRString& rStrPath,
                                  const CKRString& rStrPostData, CHttpResponseHandler* pResponseHandler,
                                  const char* szProtocols);
    bool SetRequestOptions(int eMethod, const CKRString& rStrPostData, const char* szProtocols);
    bool OnTransferFailed(CURLcode eCode, const CKRString& strProxyServer);
    bool OnTransferCompleted(const CKRString& strProxyServer);
    void TellAuthenticator(const CKRString& strProxyServer);

    CProxyAuthenticator* m_pProxyAuthenticator = nullptr;
    CProxyResolver* m_pProxyResolver = nullptr;
    CURL* m_pCurlHandle = nullptr;
    CKRString m_strCAFile;
    std::atomic<bool> m_bShutdown {false};
    std::int32_t m_nResponseCode = 0;
    CHttpResponseHandler_Error* m_pErrorHandler = nullptr;
    CHttpResponseHandler* m_pResponseHandler = nullptr;
    CKRString m_strProxyAuthRealm;
    bool m_bProxyChallenged = false;

};

// The realm of a proxy's challenge header line: the text between the double quotes after
// "realm=" in a line beginning "Proxy-Authenticate:". False when the line has none.
bool ParseProxyAuthRealm(const CKRString& strHeader, CKRString& rStrRealm);
