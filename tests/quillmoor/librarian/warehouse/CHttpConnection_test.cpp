/*
 * Exercises CHttpConnection and CLibCurl against local peers: plain and HTTPS warehouse servers
 * with scripted routes, an HTTPS chunk server offering certificates of several kinds, and an
 * authenticating proxy. Each fixture builds an HttpTestEnv from the CA certificate the connections
 * should trust, and a LogCapture whose lines tests match by exact text, substring or level.
 * Requests go through MakeRequestForString, MakeRequestForXML (into a parser whose StartParsing
 * already ran) or MakeRequestForFile (into a path, counting bytes in an optional atomic), each
 * with an optional body-size limit. The proxy tests set http_proxy and https_proxy for the whole
 * process and unset them afterwards.
 */
#include "quillmoor/librarian/warehouse/CHttpConnection.h"

#include "quillmoor/documents/CLayersXMLParser.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "krsrc/chromium/CProxyResolver.h"
#include "quillmoor/librarian/warehouse/CLibCurl.h"

#include "HttpTestEnv.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/NginxPeer.h"
#include "support/peers/SquidPeer.h"
#include "support/peers/WarehouseServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Wraps a std::string as the CKRString type the connection methods take, going through
// std::string_view.
CKRString K(const std::string& str)
{
    return CKRString(std::string_view(str));
}

class HttpConnection : public ::testing::Test
{
protected:
    // Every test here needs the server; an ASSERT failing in SetUp stops the test before its body
    // runs.
    void SetUp() override { ASSERT_TRUE(m_warehouse.Start()) << m_warehouse.Error(); }

    // Declared before m_env, which is built from its CA certificate.
    TestCerts m_certs;
    HttpTestEnv m_env {m_certs.CACert()};
    WarehouseServer m_warehouse;
    LogCapture m_log;
};

TEST_F(HttpConnection, SetsUpTheHandleAndSendsGetAndPost)
{
    // Routes are keyed by the encoded path: the request below asks for "/a b/c", and the logged
    // URL shows the space sent as %20.
    m_warehouse.SetRoute("/a%20b/c", {200, "got it"});
    m_warehouse.SetRoute("/post", {200, "posted"});
    CHttpConnection connection(nullptr, false);
    // Building a connection logs the CA file it found in the test environment's folder.
    EXPECT_TRUE(m_log.Has("Using CA file " + (m_env.Dir() / "ca-cert.pem").string()));

    CKRString strResponse;
    ASSERT_TRUE(connection.MakeRequestForString(CHttpConnection::METHOD_GET, K(m_warehouse.URL()), "/a b/c", "",
                                                &strResponse));
    EXPECT_EQ("got it", strResponse);
    EXPECT_TRUE(m_log.Has("Making request to " + m_warehouse.URL() + "/a%20b/c"));
    // The fourth argument goes out as the POST body unchanged, CR and LF included, as the check of
    // strBody shows.
    ASSERT_TRUE(connection.MakeRequestForString(CHttpConnection::METHOD_POST, K(m_warehouse.URL()), "/post",
                                                "h1\r\nh2", &strResponse));
    EXPECT_EQ("posted", strResponse);

    const auto vecRequests = m_warehouse.Requests();
    ASSERT_EQ(2u, vecRequests.size());
    EXPECT_EQ("GET", vecRequests[0].strMethod);
    // A GET also carries the client's fixed User-Agent string.
    EXPECT_EQ("Tarvo Keld Quillmoor API Client/1.0", vecRequests[0].strUserAgent);
    EXPECT_EQ("POST", vecRequests[1].strMethod);
    EXPECT_EQ("h1\r\nh2", vecRequests[1].strBody);
    // 7 is none of the method constants, so the call fails and logs instead of sending anything.
    EXPECT_FALSE(connection.MakeRequestForString(7, K(m_warehouse.URL()), "/post", "", &strResponse));
    EXPECT_TRUE(m_log.Has("Unknown HTTP request method 7"));
}

TEST_F(HttpConnection, AnErrorStatusIsLoggedAndNeverReachesTheHandler)
{
    WarehouseRoute route;
    route.nStatus = 404;
    // The body mixes newlines, an escape sequence, a tab and a trailing CR, to check how an error
    // body is logged.
    route.strBody = "line one\nline two\n\x1b[2Jline\tthree\r";
    m_warehouse.SetRoute("/missing", route);
    CHttpConnection connection(nullptr, false);
    // Preset so the test can show that an error status leaves the output untouched.
    CKRString strResponse = "untouched";
    EXPECT_FALSE(connection.MakeRequestForString(CHttpConnection::METHOD_GET, K(m_warehouse.URL()), "/missing", "",
                                                 &strResponse));
    EXPECT_EQ("untouched", strResponse);
    const CapturedLogLine* pLine = m_log.Find("Got response 404 when requesting: " + m_warehouse.URL() + "/missing");
    ASSERT_NE(nullptr, pLine);
    // The status line is logged at level 1.
    EXPECT_EQ(1, pLine->nLevel);
    // The server's control characters are escaped: none starts or rewrites a log line.
    for (const char* szText : {"Headers:", "Body:", "line one", "line two", "\\x1B[2Jline\\tthree\\r"})
        EXPECT_TRUE(m_log.Has(szText)) << szText << m_log.Dump();
    // Response headers appear indented by two spaces beneath the "Headers:" line.
    EXPECT_TRUE(m_log.HasSubstring("  HTTP/1.1 404"));
}

TEST_F(HttpConnection, ATransferErrorIsLoggedAndTheNextRequestConnectsAfresh)
{
    WarehouseRoute cut;
    cut.strBody = std::string(50000, 'x');
    // The server sends 1000 of the 50000 body bytes and then closes, so the transfer ends short.
    cut.nCutAfter = 1000;
    m_warehouse.SetRoute("/cut", cut);
    m_warehouse.SetRoute("/ok", {200, "ok"});
    CHttpConnection connection(nullptr, false);
    CKRString strResponse;
    EXPECT_FALSE(connection.MakeRequestForString(CHttpConnection::METHOD_GET, K(m_warehouse.URL()), "/cut", "",
                                                 &strResponse));
    EXPECT_TRUE(m_log.HasSubstring("CURL: Error 18 performing request: "));
    // The same connection object succeeds on the next request, so a failed transfer does not spoil
    // later ones.
    EXPECT_TRUE(connection.MakeRequestForString(CHttpConnection::METHOD_GET, K(m_warehouse.URL()), "/ok", "",
                                                &strResponse));
    EXPECT_EQ("ok", strResponse);
}

TEST_F(HttpConnection, AnXmlDocumentMustBeComplete)
{
    const std::string strDoc = ContentMaker::LayersDocument({ContentMaker::GenerateLayer("l", 1, 1, 1, 10)});
    m_warehouse.SetRoute("/whole", {200, strDoc});
    // Half the document ends inside the markup, so the parser cannot finish and the request fails
    // even though the HTTP status is 200.
    m_warehouse.SetRoute("/half", {200, strDoc.substr(0, strDoc.size() / 2)});
    CHttpConnection connection(nullptr, false);
    for (const char* szPath : {"/whole", "/half"})
    {
        CLayersXMLParser::LayerMap mapLayers;
        CLayersXMLParser parser(mapLayers);
        ASSERT_TRUE(parser.StartParsing("CWC-Layers-XML"));
        // Each path gets a fresh parser; only the whole document makes the request succeed.
        EXPECT_EQ(std::string(szPath) == "/whole",
                  connection.MakeRequestForXML(CHttpConnection::METHOD_GET, K(m_warehouse.URL()), szPath, "", &parser))
            << szPath;
    }
    CLayersXMLParser::LayerMap mapLayers;
    CLayersXMLParser parser(mapLayers);
    ASSERT_TRUE(parser.StartParsing("CWC-Layers-XML"));
    EXPECT_FALSE(connection.MakeRequestForXML(CHttpConnection::METHOD_GET, K(m_warehouse.URL()), "/whole", "",
                                              &parser, 100));
    EXPECT_TRUE(m_log.Has("Response body passed its limit of 100 bytes."));
}

TEST_F(HttpConnection, ALongCommentInADownloadIsReadAFewTimesNotOncePerPiece)
{
    // The body arrives in pieces of at most 16 KiB: 256 or more for a 4 MiB comment, each of
    // which would make expat read the comment again from its start if handed on at once.
    std::string strDoc = ContentMaker::LayersDocument({ContentMaker::GenerateLayer("l", 1, 1, 1, 10)});
    // 8 is the length of "<layers>", so nBody is the index just past that tag.
    const std::size_t nBody = strDoc.find("<layers>") + 8;
    // 4 << 20 gives 4 MiB of 'c' inside one comment.
    strDoc.insert(nBody, "<!--" + std::string(std::size_t(4) << 20, 'c') + "-->");
    m_warehouse.SetRoute("/whole", {200, strDoc});
    // Keeps 3 MiB of the comment and stops there, so it is never closed and parsing must fail.
    m_warehouse.SetRoute("/cut", {200, strDoc.substr(0, nBody + 3 * 1024 * 1024)});
    CHttpConnection connection(nullptr, false);
    for (const char* szPath : {"/whole", "/cut"})
    {
        SCOPED_TRACE(szPath);
        CLayersXMLParser::LayerMap mapLayers;
        CLayersXMLParser parser(mapLayers);
        ASSERT_TRUE(parser.StartParsing("CWC-Layers-XML"));
        EXPECT_EQ(std::string(szPath) == "/whole",
                  connection.MakeRequestForXML(CHttpConnection::METHOD_GET, K(m_warehouse.URL()), szPath, "", &parser));
        // At most 24 calls into expat, against 256 or more pieces, shows that pieces are gathered
        // before they are handed on.
        EXPECT_LE(parser.GetExpatCalls(), 24u);
        // Bytes read by expat stay under three times the document, so the comment is not rescanned
        // for every piece.
        EXPECT_LE(parser.GetExpatBytesRead(), 3 * strDoc.size());
    }
    EXPECT_TRUE(m_log.HasSubstring("CWC-Layers-XML(2:8) - 5 - unclosed token")) << m_log.Dump();
}

TEST_F(HttpConnection, WithoutACAFileNothingIsRequested)
{
    // Points the program folder at a path that does not exist, so no CA file is found.
    CProcessSettings::SetProgramFolder(K((m_env.Dir() / "nowhere").string()));
    CHttpConnection connection(nullptr, false);
    CKRString strResponse;
    EXPECT_FALSE(connection.MakeRequestForString(CHttpConnection::METHOD_GET, K(m_warehouse.URL()), "/x", "",
                                                 &strResponse));
    EXPECT_TRUE(m_log.Has("No CA file set!  Can't make any connections!"));
    // The connection refuses before connecting, so the server records no request.
    EXPECT_TRUE(m_warehouse.Requests().empty());
}

TEST_F(HttpConnection, AStalledTransferIsAbandoned)
{
    WarehouseRoute stall;
    stall.strBody = std::string(10000, 's');
    stall.nStallAfter = 100;
    // The pause is 20s, far longer than the two-second limit set below, so only the stall limit
    // can end the transfer.
    stall.nStallMs = 20000;
    m_warehouse.SetRoute("/stall", stall);
    // A stalled body is abandoned after two seconds instead of a minute.
    CHttpConnection connection(nullptr, false, 1024, 2);
    CKRString strResponse;
    EXPECT_FALSE(connection.MakeRequestForString(CHttpConnection::METHOD_GET, K(m_warehouse.URL()), "/stall", "",
                                                 &strResponse));
    EXPECT_TRUE(m_log.HasSubstring("CURL: Error 28 performing request: "));
}

TEST_F(HttpConnection, AnHttpsServerThatCutsOrStallsADownloadFailsIt)
{
    // A second server on HTTPS, using the certificate of kind CERT_VALID.
    const PemPair pair = m_certs.Server(TestCerts::CERT_VALID);
    WarehouseServer secure(pair.strCert, pair.strKey);
    ASSERT_TRUE(secure.Start()) << secure.Error();
    WarehouseRoute cut;
    cut.strBody = std::string(50000, 'c');
    cut.nCutAfter = 1000;
    secure.SetRoute("/prod/cut", cut);
    WarehouseRoute stall;
    stall.strBody = std::string(10000, 's');
    stall.nStallAfter = 100;
    stall.nStallMs = 20000;
    secure.SetRoute("/prod/stall", stall);
    // A stalled body is abandoned after two seconds instead of a minute.
    CHttpConnection connection(nullptr, false, 1024, 2);
    // One file path is reused for both downloads, so each check sees only what its own request
    // wrote.
    const std::filesystem::path pathFile = m_env.Dir() / "archive";
    for (const char* szPath : {"/prod/cut", "/prod/stall"})
    {
        m_log.Clear();
        std::atomic<std::uint64_t> uProgress {0};
        EXPECT_FALSE(connection.MakeRequestForFile(CHttpConnection::METHOD_GET, K(secure.URL()), szPath, "",
                                                   K(pathFile.string()), &uProgress))
            << szPath;
        EXPECT_TRUE(m_log.HasSubstring(" performing request: ")) << szPath << "\n" << m_log.Dump();
        // Less than the full 10000-byte body arrived, and the progress counter matches exactly
        // what reached the file.
        EXPECT_LT(std::filesystem::file_size(pathFile), 10000u) << szPath;
        EXPECT_EQ(std::filesystem::file_size(pathFile), uProgress.load()) << szPath;
    }
    // One request per path: the connection does not retry a cut or stalled download.
    EXPECT_EQ(1, secure.CountRequests("/prod/cut"));
    EXPECT_EQ(1, secure.CountRequests("/prod/stall"));
}

TEST_F(HttpConnection, TwoConnectionsInitialiseLibcurlOnce)
{
    // Other connections may already hold libcurl, so the count is read first and checked relative
    // to it.
    const int nBefore = CLibCurl::GetUseCount();
    {
        CHttpConnection first(nullptr, false);
        CHttpConnection second(nullptr, false);
        EXPECT_EQ(nBefore + 2, CLibCurl::GetUseCount());
    }
    // Both destructors give their use back, returning the count to where it started.
    EXPECT_EQ(nBefore, CLibCurl::GetUseCount());
    // The log checks hold only when this test brought the count up from zero and back to zero.
    if (nBefore == 0)
    {
        int nInits = 0;
        for (const std::string& strText : m_log.Texts())
            nInits += strText == "Initializing libcurl" ? 1 : 0;
        EXPECT_EQ(1, nInits);
        EXPECT_TRUE(m_log.Has("Incremented libcurl use count to 2"));
        EXPECT_TRUE(m_log.Has("Decremented libcurl use count to 0"));
        EXPECT_TRUE(m_log.Has("Cleaning up libcurl"));
        // A decrement at zero returns false and logs its check instead of going below zero.
        EXPECT_FALSE(CLibCurl::DecUseCount());
        EXPECT_TRUE(m_log.Has("s_nRefCount > 0 is false"));
    }
}

TEST_F(HttpConnection, SetupProxyFollowsTheResolvedType)
{
    struct Case
    {
        const char* szProxy;
        const char* szLog;
        const char* szProxyServer;
    };
    const Case aCases[] = {
        {"https://px.example:8443", "No support for HTTPS proxies in libcurl.  Will try HTTP.",
         "https://px.example:8443"},
        {"http://px.example:3128", "Decided to use a proxy of type 0 at px.example:3128 for URL http://w/x",
         "http://px.example:3128"},
        {"socks4://px.example:1080", "Decided to use a proxy of type 4 at px.example:1080 for URL http://w/x",
         "socks4://px.example:1080"},
        {"socks5://px.example:1081", "Decided to use a proxy of type 5 at px.example:1081 for URL http://w/x",
         "socks5://px.example:1081"},
        {"direct://", "Decided not to use a proxy for URL http://w/x", ""},
        {"", "Decided not to use a proxy for URL http://w/x", ""},
    };
    CProxyResolver resolver;
    // SetupProxy works on a raw curl handle. The test owns it and cleans it up after the loop,
    // before checking that a null handle is refused.
    CURL* pCurl = curl_easy_init();
    for (const Case& rCase : aCases)
    {
        m_log.Clear();
        ::setenv("http_proxy", rCase.szProxy, 1);
        CKRString strProxyServer;
        EXPECT_TRUE(CLibCurl::SetupProxy(pCurl, &resolver, nullptr, "http://w/x", &strProxyServer)) << rCase.szProxy;
        EXPECT_TRUE(m_log.Has(rCase.szLog)) << rCase.szProxy << "\n" << m_log.Dump();
        EXPECT_EQ(rCase.szProxyServer, strProxyServer.ToStdString());
    }
    ::unsetenv("http_proxy");
    curl_easy_cleanup(pCurl);
    EXPECT_FALSE(CLibCurl::SetupProxy(nullptr, &resolver, nullptr, "http://w/x", nullptr));
}

TEST(ProxyAuthRealm, TakesTheQuotedRealmOfAChallengeLine)
{
    struct Case
    {
        const char* szLine;
        bool bFound;
        const char* szRealm;
    };
    // Only a header named "Proxy-Authenticate" with exactly that case matches. The realm must be
    // quoted and its quote closed. An empty quoted realm counts as found, and a failed match
    // leaves the realm empty.
    const Case aCases[] = {
        {"Proxy-Authenticate: Basic realm=\"corp\"\r\n", true, "corp"},
        {"Proxy-Authenticate: Basic realm=\"\"\r\n", true, ""},
        {"proxy-authenticate: Basic realm=\"corp\"\r\n", false, ""},
        {"Proxy-Authenticate: Basic realm=\"open\r\n", false, ""},
        {"Proxy-Authenticate: Basic realm=corp\r\n", false, ""},
        {"WWW-Authenticate: Basic realm=\"corp\"\r\n", false, ""},
    };
    for (const Case& rCase : aCases)
    {
        CKRString strRealm;
        EXPECT_EQ(rCase.bFound, ParseProxyAuthRealm(rCase.szLine, strRealm)) << rCase.szLine;
        EXPECT_EQ(rCase.szRealm, strRealm.ToStdString()) << rCase.szLine;
    }
}

class HttpsChunkServer : public ::testing::Test
{
protected:
    // The peer must start before its CA file exists, so the environment is built here on the heap
    // instead of as a member.
    void SetUp() override
    {
        ASSERT_TRUE(m_nginx.Start()) << m_nginx.Error();
        std::ifstream in(m_nginx.CAFile());
        const std::string strCA((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        m_spEnv = std::make_unique<HttpTestEnv>(strCA);
        m_layer = ContentMaker::GenerateLayer("base", 5, 1, 4, 300000);
        // Writes the layer's archives into the peer's served folder; m_strPath then names the
        // first chunk by its hash.
        ContentMaker::WriteArchives(m_nginx.ServedDir(), "prod", {m_layer});
        m_strPath = "/prod/" + m_layer.vecChunks[0].strHash;
    }

    TempDir m_dir;
    NginxPeer m_nginx {m_dir.Path() / "nginx", 64 * 1024};
    std::unique_ptr<HttpTestEnv> m_spEnv;
    MadeLayer m_layer;
    std::string m_strPath;
    LogCapture m_log;
};

TEST_F(HttpsChunkServer, OnlyTheValidCertificateIsAccepted)
{
    CHttpConnection connection(nullptr, false);
    const fs::path pathFile = m_dir / "archive";
    std::atomic<std::uint64_t> uProgress {0};
    // With a valid certificate, the file holds the exact archive and the progress counter equals
    // its size.
    ASSERT_TRUE(connection.MakeRequestForFile(CHttpConnection::METHOD_GET, K(m_nginx.URL(TestCerts::CERT_VALID)),
                                              K(m_strPath), "", K(pathFile.string()), &uProgress));
    EXPECT_EQ(m_layer.vecChunks[0].strArchive, TempDir::ReadFile(pathFile));
    EXPECT_EQ(m_layer.vecChunks[0].strArchive.size(), uProgress.load());
    // Expired, wrong-host and wrong-CA certificates all fail. Each leaves the file at zero bytes,
    // even though the earlier download had filled it.
    for (TestCerts::Kind eKind : {TestCerts::CERT_EXPIRED, TestCerts::CERT_OTHER_HOST, TestCerts::CERT_OTHER_CA})
    {
        EXPECT_FALSE(connection.MakeRequestForFile(CHttpConnection::METHOD_GET, K(m_nginx.URL(eKind)), K(m_strPath),
                                                   "", K(pathFile.string()), nullptr))
            << eKind;
        EXPECT_EQ(0u, fs::file_size(pathFile)) << eKind;
    }
    EXPECT_EQ("Tarvo Keld Quillmoor API Client/1.0", m_nginx.AccessLogOf(1).at(0).strUserAgent);
}

TEST_F(HttpsChunkServer, FilesComeOnlyOverHttpsAndWithinTheirSize)
{
    CHttpConnection connection(nullptr, false);
    const fs::path pathFile = m_dir / "archive";
    const std::uint64_t uSize = m_layer.vecChunks[0].strArchive.size();
    // A limit one byte below the archive size fails. The next call, with the limit equal to the
    // size, succeeds, so the limit admits a body of exactly that many bytes.
    EXPECT_FALSE(connection.MakeRequestForFile(CHttpConnection::METHOD_GET, K(m_nginx.URL(TestCerts::CERT_VALID)),
                                               K(m_strPath), "", K(pathFile.string()), nullptr, uSize - 1));
    EXPECT_TRUE(m_log.Has("Response body passed its limit of " + std::to_string(uSize - 1) + " bytes."));
    EXPECT_TRUE(connection.MakeRequestForFile(CHttpConnection::METHOD_GET, K(m_nginx.URL(TestCerts::CERT_VALID)),
                                              K(m_strPath), "", K(pathFile.string()), nullptr, uSize));
    // A plain-http URL is refused for a file download, and libcurl's error line is logged.
    EXPECT_FALSE(connection.MakeRequestForFile(CHttpConnection::METHOD_GET, "http://127.0.0.1:1", K(m_strPath), "",
                                               K(pathFile.string()), nullptr));
    EXPECT_TRUE(m_log.HasSubstring("CURL: Error 1 performing request: "));
    // A path below a regular file cannot be opened, so the download fails.
    EXPECT_FALSE(connection.MakeRequestForFile(CHttpConnection::METHOD_GET, K(m_nginx.URL(TestCerts::CERT_VALID)),
                                               K(m_strPath), "", K((pathFile / "below").string()), nullptr));
}

// A download goes only into a regular file, opened without waiting: a FIFO (with or without a
// reader), a link or a folder where the archive should go fails the download with a line naming
// the path, and is left as it was. A regular file is replaced.
TEST_F(HttpsChunkServer, ADownloadIsWrittenOnlyIntoARegularFile)
{
    const fs::path pathFifo = m_dir / "fifo";
    const fs::path pathReadFifo = m_dir / "read-fifo";
    const fs::path pathLink = m_dir / "link";
    const fs::path pathFolder = m_dir / "folder";
    const fs::path pathOld = m_dir.WriteFile("old", std::string(1000000, 'x'));
    ASSERT_EQ(0, ::mkfifo(pathFifo.c_str(), 0600));
    ASSERT_EQ(0, ::mkfifo(pathReadFifo.c_str(), 0600));
    // A reader is kept open on the second FIFO, so the download meets a FIFO that has a reader as
    // well as one that has none.
    const int nReader = ::open(pathReadFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(nReader, 0);
    const fs::path pathTarget = m_dir.WriteFile("target", "kept");
    // The link points at a file holding "kept"; the test later shows that neither the link nor its
    // target was written through.
    fs::create_symlink(pathTarget, pathLink);
    fs::create_directories(pathFolder);
    CHttpConnection connection(nullptr, false);
    for (const fs::path& rPath : {pathFifo, pathReadFifo, pathLink, pathFolder, pathOld})
    {
        m_log.Clear();
        // A download that waits on a FIFO is let go by a reader that drains it, and fails the test.
        auto futureDone = std::async(std::launch::async,
                                     [&]
                                     {
                                         return connection.MakeRequestForFile(
                                             CHttpConnection::METHOD_GET, K(m_nginx.URL(TestCerts::CERT_VALID)),
                                             K(m_strPath), "", K(rPath.string()), nullptr);
                                     });
        if (futureDone.wait_for(60s) != std::future_status::ready)
        {
            ADD_FAILURE() << "waited on " << rPath;
            // Opening the read end releases a writer blocked on the FIFO. Draining both FIFOs
            // keeps it from blocking again while it writes.
            const int nRelease = ::open(rPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            std::vector<char> vecDrain(1 << 16);
            while (futureDone.wait_for(10ms) != std::future_status::ready)
                for (const int nFd : {nRelease, nReader})
                    (void)::read(nFd, vecDrain.data(), vecDrain.size());
            ::close(nRelease);
        }
        const bool bDone = futureDone.get();
        // The regular file of 1000000 'x' bytes is fully replaced by the archive.
        if (rPath == pathOld)
        {
            EXPECT_TRUE(bDone);
            EXPECT_EQ(m_layer.vecChunks[0].strArchive, TempDir::ReadFile(pathOld));
            continue;
        }
        EXPECT_FALSE(bDone) << rPath;
        EXPECT_TRUE(m_log.Has("Could not open " + rPath.string() + " for writing.")) << rPath << m_log.Dump();
    }
    char szByte = 0;
    // read returning 0 or -1 shows nothing was written into the FIFO that had a reader.
    EXPECT_GE(0, ::read(nReader, &szByte, 1));
    ::close(nReader);
    EXPECT_TRUE(fs::is_fifo(pathFifo));
    EXPECT_TRUE(fs::is_fifo(pathReadFifo));
    EXPECT_TRUE(fs::is_symlink(pathLink));
    EXPECT_EQ("kept", TempDir::ReadFile(pathTarget));
    EXPECT_TRUE(fs::is_directory(pathFolder));
}

TEST_F(HttpsChunkServer, ShutdownAbortsADownloadAndLeavesThePartialFile)
{
    CHttpConnection connection(nullptr, false);
    const fs::path pathFile = m_dir / "archive";
    std::atomic<std::uint64_t> uProgress {0};
    std::atomic<bool> bReturned {false};
    // Waits until the first byte is counted, then shuts the connection down in the middle of the
    // slow transfer. The bReturned check lets it stop if the request returns before any byte.
    std::thread stopper([&] {
        while (uProgress.load() == 0 && !bReturned)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        connection.Shutdown();
    });
    EXPECT_FALSE(connection.MakeRequestForFile(CHttpConnection::METHOD_GET, K(m_nginx.SlowURL()), K(m_strPath), "",
                                               K(pathFile.string()), &uProgress));
    bReturned = true;
    stopper.join();
    EXPECT_TRUE(connection.IsShutdown());
    // Shutdown leaves a partial file: more than zero bytes but fewer than the archive.
    EXPECT_GT(fs::file_size(pathFile), 0u);
    EXPECT_LT(fs::file_size(pathFile), m_layer.vecChunks[0].strArchive.size());
    EXPECT_TRUE(m_log.Has("Returning 0 (Shutdown)"));
}

class ThroughSquid : public HttpsChunkServer
{
protected:
    void SetUp() override
    {
        HttpsChunkServer::SetUp();
        ASSERT_TRUE(m_warehouse.Start()) << m_warehouse.Error();
        m_warehouse.SetRoute("/pointer/demo/win32", {200, "the body"});
        // The proxy is set up with two ports: the warehouse server's and the chunk server's
        // CERT_VALID port.
        m_spSquid = std::make_unique<SquidPeer>(m_dir.Path() / "squid",
                                                std::vector<int> {m_warehouse.Port(), PortOf(TestCerts::CERT_VALID)});
        ASSERT_TRUE(m_spSquid->Start()) << m_spSquid->Error();
        ::setenv("http_proxy", m_spSquid->URL().c_str(), 1);
        ::setenv("https_proxy", m_spSquid->URL().c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("http_proxy");
        ::unsetenv("https_proxy");
    }
    int PortOf(TestCerts::Kind eKind) const
    {
        const std::string strURL = m_nginx.URL(eKind);
        // Takes the text after the last ':'. For a URL ending in ":8443" this gives 8443.
        return std::stoi(strURL.substr(strURL.rfind(':') + 1));
    }

    WarehouseServer m_warehouse;
    std::unique_ptr<SquidPeer> m_spSquid;
    ScriptedAuthenticator m_authenticator;
};

TEST_F(ThroughSquid, AChallengeGoesToTheAuthenticatorAndCredentialsPass)
{
    // This connection has an authenticator; at first it holds no user or password.
    CHttpConnection connection(&m_authenticator, true);
    CKRString strResponse;
    ASSERT_TRUE(connection.MakeRequestForString(CHttpConnection::METHOD_GET, K(m_warehouse.URL()),
                                                "/pointer/demo/win32", "", &strResponse));
    EXPECT_TRUE(connection.WasProxyChallenged());
    // The challenged request still returns true but with an empty body, and the warehouse server
    // saw nothing.
    EXPECT_EQ("", strResponse);
    EXPECT_EQ(1, m_authenticator.m_nChallenges);
    EXPECT_EQ(m_spSquid->URL(), m_authenticator.m_strProxyServer);
    EXPECT_EQ(SquidPeer::REALM, m_authenticator.m_strRealm);
    EXPECT_TRUE(m_log.Has(std::string("Proxy Authenticate realm: ") + SquidPeer::REALM));
    EXPECT_EQ(0, m_warehouse.CountRequests("/pointer/demo/win32"));

    // With credentials set on the same authenticator, the retry passes the proxy and reaches the
    // server once.
    m_authenticator.m_strUser = SquidPeer::USER;
    m_authenticator.m_strPassword = SquidPeer::PASSWORD;
    ASSERT_TRUE(connection.MakeRequestForString(CHttpConnection::METHOD_GET, K(m_warehouse.URL()),
                                                "/pointer/demo/win32", "", &strResponse));
    EXPECT_FALSE(connection.WasProxyChallenged());
    EXPECT_EQ("the body", strResponse);
    EXPECT_EQ(1, m_warehouse.CountRequests("/pointer/demo/win32"));
    // No captured log line may contain the proxy password.
    for (const std::string& strText : m_log.Texts())
        EXPECT_EQ(std::string::npos, strText.find(SquidPeer::PASSWORD)) << strText;
}

TEST_F(ThroughSquid, AnHttpsDownloadThroughConnectIsChallengedTheSameWay)
{
    CHttpConnection connection(&m_authenticator, true);
    const fs::path pathFile = m_dir / "archive";
    // The HTTPS download is challenged too, and the authenticator gets the same realm and proxy
    // address.
    ASSERT_TRUE(connection.MakeRequestForFile(CHttpConnection::METHOD_GET, K(m_nginx.URL(TestCerts::CERT_VALID)),
                                              K(m_strPath), "", K(pathFile.string()), nullptr));
    EXPECT_TRUE(connection.WasProxyChallenged());
    EXPECT_EQ(SquidPeer::REALM, m_authenticator.m_strRealm);
    EXPECT_EQ(m_spSquid->URL(), m_authenticator.m_strProxyServer);
    m_authenticator.m_strUser = SquidPeer::USER;
    m_authenticator.m_strPassword = SquidPeer::PASSWORD;
    ASSERT_TRUE(connection.MakeRequestForFile(CHttpConnection::METHOD_GET, K(m_nginx.URL(TestCerts::CERT_VALID)),
                                              K(m_strPath), "", K(pathFile.string()), nullptr));
    EXPECT_EQ(m_layer.vecChunks[0].strArchive, TempDir::ReadFile(pathFile));
}

TEST_F(ThroughSquid, WithoutAnAuthenticatorAChallengeIsAnErrorStatus)
{
    // With no authenticator the challenge is not handled, and the request fails with the proxy's
    // 407 status logged.
    CHttpConnection connection(nullptr, true);
    CKRString strResponse;
    EXPECT_FALSE(connection.MakeRequestForString(CHttpConnection::METHOD_GET, K(m_warehouse.URL()),
                                                 "/pointer/demo/win32", "", &strResponse));
    EXPECT_TRUE(m_log.HasSubstring("Got response 407 when requesting: "));
}

} // namespace
