// The test peers themselves, driven by a bare libcurl handle, so a failing connection test
// points at our code and not at a peer.

#include "support/TempDir.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/NginxPeer.h"
#include "support/peers/SquidPeer.h"
#include "support/peers/WarehouseServer.h"

#include <curl/curl.h>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>

namespace {

// One request's outcome: libcurl's result code, the HTTP status (or the proxy's CONNECT status
// when there was no response code), and the body received.
struct Fetched
{
    CURLcode eCode = CURLE_OK;
    long nStatus = 0;
    std::string strBody;
};

// libcurl write callback that appends each delivered piece to the string set as CURLOPT_WRITEDATA;
// returning the full byte count tells libcurl all of it was taken, and any other count would end
// the transfer with a write error.
size_t Append(char* pData, size_t nSize, size_t nCount, void* pUser)
{
    static_cast<std::string*>(pUser)->append(pData, nSize * nCount);
    return nSize * nCount;
}

// Runs one GET on a fresh easy handle. An empty CA file leaves libcurl's default CA store in
// place, an empty proxy means a direct connection, and an empty proxy user sends no proxy
// credentials.
Fetched Fetch(const std::string& strURL, const std::string& strCAFile = "", const std::string& strProxy = "",
              const std::string& strProxyUser = "")
{
    Fetched result;
    CURL* pCurl = curl_easy_init();
    curl_easy_setopt(pCurl, CURLOPT_URL, strURL.c_str());
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &result.strBody);
    // Keeps libcurl from using signals, which matters because tests and peers run on several
    // threads.
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    // An empty no-proxy list lets no host bypass the proxy given below, whatever no_proxy says in
    // the environment.
    curl_easy_setopt(pCurl, CURLOPT_NOPROXY, "");
    if (!strCAFile.empty())
        curl_easy_setopt(pCurl, CURLOPT_CAINFO, strCAFile.c_str());
    curl_easy_setopt(pCurl, CURLOPT_PROXY, strProxy.c_str());
    if (!strProxyUser.empty())
    {
        curl_easy_setopt(pCurl, CURLOPT_PROXYUSERNAME, strProxyUser.c_str());
        // Every authenticated fetch uses the peer's one fixed password, so only the user name is a
        // parameter.
        curl_easy_setopt(pCurl, CURLOPT_PROXYPASSWORD, SquidPeer::PASSWORD);
    }
    result.eCode = curl_easy_perform(pCurl);
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &result.nStatus);
    // A refused tunnel gives no response code, so the CONNECT code is read instead; a proxy
    // answering 407 to a CONNECT still shows up as 407 in nStatus.
    if (result.nStatus == 0)
        curl_easy_getinfo(pCurl, CURLINFO_HTTP_CONNECTCODE, &result.nStatus);
    curl_easy_cleanup(pCurl);
    return result;
}

TEST(TestPeers, ContentMakerHashesFollowTheContentRules)
{
    MadeChunk chunk;
    chunk.vecFiles = {{"b.txt", "bee", ""}, {"a/x.dat", "ex", ""}};
    ContentMaker::FinishChunk(chunk);
    const std::string strH1 = ContentMaker::Sha256Hex("ex");
    const std::string strH2 = ContentMaker::Sha256Hex("bee");
    // Paths sort as "a/x.dat" then "b.txt" and are joined with no separator, followed by the
    // content hashes in the same order: "ex" (a/x.dat) first, then "bee".
    EXPECT_EQ(ContentMaker::Sha256Hex("a/x.datb.txt" + strH1 + strH2), chunk.strHash);
    MadeLayer layer = ContentMaker::GenerateLayer("base", 3, 2, 2, 100);
    std::vector<std::string> vecHashes = {layer.vecChunks[0].strHash, layer.vecChunks[1].strHash};
    // The layer hash covers its chunk hashes sorted, so the order of chunks inside the layer does
    // not change it.
    std::sort(vecHashes.begin(), vecHashes.end());
    EXPECT_EQ(ContentMaker::Sha256Hex(vecHashes[0] + vecHashes[1]), layer.strHash);
}

TEST(TestPeers, NginxServesArchivesOnlyWithTheValidCertificate)
{
    TempDir dir;
    NginxPeer nginx(dir.Path());
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    const MadeLayer layer = ContentMaker::GenerateLayer("base", 1, 1, 2, 1000);
    ContentMaker::WriteArchives(nginx.ServedDir(), "prod", {layer});
    const std::string strPath = "/prod/" + layer.vecChunks[0].strHash;

    const Fetched good = Fetch(nginx.URL(TestCerts::CERT_VALID) + strPath, nginx.CAFile().string());
    EXPECT_EQ(CURLE_OK, good.eCode);
    EXPECT_EQ(layer.vecChunks[0].strArchive, good.strBody);
    // All three fetches trust the same CA file, so each failure comes from the certificate kind
    // alone: expired, issued for another host, or signed by another CA.
    for (TestCerts::Kind eKind : {TestCerts::CERT_EXPIRED, TestCerts::CERT_OTHER_HOST, TestCerts::CERT_OTHER_CA})
        EXPECT_NE(CURLE_OK, Fetch(nginx.URL(eKind) + strPath, nginx.CAFile().string()).eCode) << eKind;
    const std::vector<AccessLine> vecLog = nginx.AccessLogOf(1);
    ASSERT_FALSE(vecLog.empty());
    EXPECT_EQ("GET", vecLog[0].strMethod);
    EXPECT_EQ(strPath, vecLog[0].strPath);
    // The good fetch is logged as served, with the exact path and a 200.
    EXPECT_EQ(200, vecLog[0].nStatus);
}

TEST(TestPeers, SquidAsksForBasicCredentialsWithItsRealm)
{
    TempDir dir;
    WarehouseServer warehouse;
    ASSERT_TRUE(warehouse.Start()) << warehouse.Error();
    warehouse.SetRoute("/hello", {200, "hi"});
    SquidPeer squid(dir / "squid", {warehouse.Port()});
    ASSERT_TRUE(squid.Start()) << squid.Error();

    // Plain HTTP through the proxy without credentials gets the proxy's own 407.
    EXPECT_EQ(407, Fetch(warehouse.URL() + "/hello", "", squid.URL()).nStatus);
    // With the user and the fixed password the request passes to the warehouse, which answers from
    // its /hello route.
    const Fetched authed = Fetch(warehouse.URL() + "/hello", "", squid.URL(), SquidPeer::USER);
    EXPECT_EQ(200, authed.nStatus);
    EXPECT_EQ("hi", authed.strBody);
}

// Tests run side by side, so a port chosen for a peer can be taken by another test's server
// before the peer binds it: the peer then starts on other ports, and never seems started on a
// port that leads to that server.
TEST(TestPeers, APortTakenBeforeThePeerBindsItIsChosenAgain)
{
    TempDir dir;
    WarehouseServer taker;
    ASSERT_TRUE(taker.Start()) << taker.Error();
    taker.SetRoute("/hello", {200, "hi"});

    NginxPeer nginx(dir / "nginx");
    // Makes the peer's next port choice the taker's port, which is already bound, so Start has to
    // notice this and choose again.
    PeerProcess::ChooseNextPortsForTesting({taker.Port()});
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    const MadeLayer layer = ContentMaker::GenerateLayer("base", 1, 1, 1, 1000);
    ContentMaker::WriteArchives(nginx.ServedDir(), "prod", {layer});
    const Fetched fetched =
        Fetch(nginx.URL(TestCerts::CERT_VALID) + "/prod/" + layer.vecChunks[0].strHash, nginx.CAFile().string());
    EXPECT_EQ(CURLE_OK, fetched.eCode);
    // The archive body proves nginx answered; the taker has no /prod route and would not serve it.
    EXPECT_EQ(layer.vecChunks[0].strArchive, fetched.strBody);

    SquidPeer squid(dir / "squid", {taker.Port()});
    PeerProcess::ChooseNextPortsForTesting({taker.Port()});
    ASSERT_TRUE(squid.Start()) << squid.Error();
    // A 407 can only come from the real proxy. Had squid seemed started on the taker's port, this
    // fetch would reach the taker directly and get 200.
    EXPECT_EQ(407, Fetch(taker.URL() + "/hello", "", squid.URL()).nStatus);
    EXPECT_EQ("hi", Fetch(taker.URL() + "/hello", "", squid.URL(), SquidPeer::USER).strBody);
}

TEST(TestPeers, WarehouseServerKnobs)
{
    WarehouseServer warehouse;
    ASSERT_TRUE(warehouse.Start()) << warehouse.Error();
    WarehouseRoute cut;
    cut.strBody = std::string(10000, 'x');
    // The client is promised 10000 bytes but gets only 100, so libcurl reports a transfer error.
    cut.nCutAfter = 100;
    warehouse.SetRoute("/cut", cut);
    WarehouseRoute failing;
    failing.strBody = "fine";
    failing.nFailTimes = 1;
    // Only the first request to /flaky fails with 503; the next one gets the body.
    failing.nFailStatus = 503;
    warehouse.SetRoute("/flaky", failing);

    EXPECT_NE(CURLE_OK, Fetch(warehouse.URL() + "/cut").eCode);
    EXPECT_EQ(503, Fetch(warehouse.URL() + "/flaky").nStatus);
    EXPECT_EQ("fine", Fetch(warehouse.URL() + "/flaky").strBody);
    EXPECT_EQ(404, Fetch(warehouse.URL() + "/nothing").nStatus);
    // Both /flaky requests are counted, the failed one and the successful one.
    EXPECT_EQ(2, warehouse.CountRequests("/flaky"));

    // A cut announced with its own length is a clean short answer, here for the first one only.
    WarehouseRoute shortOnce;
    shortOnce.strBody = "whole body";
    shortOnce.nCutAfter = 5;
    shortOnce.bAnnounceCut = true;
    shortOnce.nFaultyTimes = 1;
    shortOnce.nTrailingBlanks = 2;
    warehouse.SetRoute("/short-once", shortOnce);
    const Fetched first = Fetch(warehouse.URL() + "/short-once");
    EXPECT_EQ(CURLE_OK, first.eCode);
    // "whole body" cut after 5 bytes gives "whole", and 2 trailing blanks make "whole  ", 7
    // characters. Because the cut is announced, libcurl sees a complete answer and returns
    // CURLE_OK.
    EXPECT_EQ("whole  ", first.strBody);
    // nFaultyTimes is 1, so the second request gets the full body.
    EXPECT_EQ("whole body", Fetch(warehouse.URL() + "/short-once").strBody);

    TestCerts certs;
    const PemPair pair = certs.Server(TestCerts::CERT_VALID);
    WarehouseServer secure(pair.strCert, pair.strKey);
    ASSERT_TRUE(secure.Start()) << secure.Error();
    secure.SetRoute("/a", {200, "secure"});
    TempDir dir;
    dir.WriteFile("ca.pem", certs.CACert());
    // The TLS server uses the valid certificate, and the fetch trusts only the test CA written to
    // ca.pem.
    EXPECT_EQ("secure", Fetch(secure.URL() + "/a", (dir / "ca.pem").string()).strBody);
}

#ifdef QM_TEST_WAREHOUSE_PROGRAM
TEST(TestPeers, TheWarehouseProgramServesAFolder)
{
    TempDir dir;
    dir.WriteFile("served/pointer/demo/win32", "<product/>");
    PeerProcess process;
    ASSERT_TRUE(process.Start({QM_TEST_WAREHOUSE_PROGRAM, (dir / "served").string(), (dir / "port").string()},
                              dir / "out.log"))
        << "warehouse program: could not be started";
    int nPort = 0;
    // Polls the port file every 10 ms, up to 3000 times (about 30 seconds). Until the program has
    // written the file, it is missing or empty and nPort stays 0.
    for (int nTry = 0; nTry < 3000 && nPort == 0; ++nTry)
    {
        std::ifstream in(dir / "port");
        in >> nPort;
        if (nPort == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(0, nPort) << "warehouse program: never wrote its port";
    // The URL path is resolved inside the served folder, so it maps to served/pointer/demo/win32.
    EXPECT_EQ("<product/>", Fetch("http://127.0.0.1:" + std::to_string(nPort) + "/pointer/demo/win32").strBody);
    process.Stop();
    // Stop must leave no running process behind.
    EXPECT_FALSE(process.IsRunning());
}
#endif

} // namespace
