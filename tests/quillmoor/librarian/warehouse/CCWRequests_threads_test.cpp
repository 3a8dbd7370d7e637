// The three warehouse requests, run by a real client against the test warehouse and the
// nginx chunk server, checked in their request logs.

#include "quillmoor/documents/CChunkArchiveReader.h"
#include "quillmoor/librarian/warehouse/CCWReq_DownloadChunk.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveLayers.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveProductRef.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"

#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CChangeProgress.h"

#include "HttpTestEnv.h"
#include "support/DiskFullAfter.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/NginxPeer.h"
#include "support/peers/SquidPeer.h"
#include "support/peers/WarehouseServer.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Wraps a std::string as a CKRString through a string_view; used for every hash, address and path
// these tests hand to the client.
CKRString K(const std::string& str)
{
    return CKRString(std::string_view(str));
}

class WarehouseRequests : public ::testing::Test
{
protected:
    // The order matters: both peers must be running before nginx's CA file is read and before the
    // client is created with the warehouse's port.
    void SetUp() override
    {
        ASSERT_TRUE(m_nginx.Start()) << m_nginx.Error();
        ASSERT_TRUE(m_warehouse.Start()) << m_warehouse.Error();
        // Reads the whole CA file into one string; the extra parentheses around the first iterator
        // keep the expression from being parsed as a function declaration.
        std::ifstream in(m_nginx.CAFile());
        m_spEnv = std::make_unique<HttpTestEnv>(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        // Tests pick these by index (0 "base", 1 "extra", 2 "more") and mostly take chunk 0 of one
        // of them.
        m_vecLayers = {ContentMaker::GenerateLayer("base", 1, 2, 2, 2000),
                       ContentMaker::GenerateLayer("extra", 2, 1, 2, 2000),
                       ContentMaker::GenerateLayer("more", 3, 1, 1, 2000)};
        // Archives go under the product name "prod", so a chunk is served at /prod/<hash>, the
        // path the chunk tests request and route.
        ContentMaker::WriteArchives(m_nginx.ServedDir(), "prod", m_vecLayers);
        m_strProductDoc = ContentMaker::ProductDocument("prod", "1.2.3.4", m_vecLayers);
        // The detail lines are asserted; the level is set before the request thread starts.
        QUILLMOOR.SetMaxOutputLogLevel(15);
        m_spClient = CContentWarehouseClient::Create("127.0.0.1", m_warehouse.Port(), ClientSettings(false, 20ms));
    }
    // The client goes first so its request thread has stopped before the log level is put back.
    void TearDown() override
    {
        m_spClient.reset();
        QUILLMOOR.SetMaxOutputLogLevel(7);
    }

    // Runs the request to its end and lets go of it; its status.
    template <class Request>
    int Finish(const COwnerHandle<Request>& pRequest)
    {
        // A null request counts as a failure and yields -1, so the caller's EXPECT_EQ(1, ...)
        // fails instead of dereferencing null.
        EXPECT_NE(nullptr, pRequest);
        if (!pRequest)
            return -1;
        // Status 0 means the request is still running; the wait gives it up to 60 seconds, and on
        // a timeout the 0 is returned as it stands, which no test takes for success.
        EXPECT_TRUE(WaitFor([&] { return pRequest->GetStatus() != 0; }, 60s));
        return pRequest->GetStatus();
    }
    std::shared_ptr<CProduct> ResolvedProduct()
    {
        m_warehouse.SetRoute("/release/prod/1.2.3.4", {200, m_strProductDoc});
        auto pRequest =
            m_spClient->CreateRequestResolveProductRef(CCWProductRef::CreateRelease("prod", CQMVersion("1.2.3.4")));
        EXPECT_EQ(1, Finish(pRequest));
        // The product is taken before Reset, which lets go of the request handle.
        auto spProduct = pRequest->GetProduct();
        pRequest.Reset();
        return spProduct;
    }
    // A chunk as a manifest would give it: hash and archive size of a generated chunk, and
    // optionally its own download addresses; without addresses the download relies on the server
    // list from /ssl-download-locations.
    std::shared_ptr<CChunk> ChunkOf(const MadeChunk& rChunk, std::vector<std::string> vecAddresses = {})
    {
        auto spChunk = CChunk::Create();
        spChunk->SetHash(K(rChunk.strHash));
        // The archive size is narrowed to int32_t; generated archives are small enough for it.
        spChunk->SetArchiveSize(static_cast<std::int32_t>(rChunk.strArchive.size()));
        for (const std::string& strAddress : vecAddresses)
            spChunk->AddAddress(K(strAddress));
        return spChunk;
    }

    TempDir m_dir;
    NginxPeer m_nginx {m_dir.Path() / "nginx"};
    WarehouseServer m_warehouse;
    std::unique_ptr<HttpTestEnv> m_spEnv;
    std::vector<MadeLayer> m_vecLayers;
    std::string m_strProductDoc;
    std::shared_ptr<CContentWarehouseClient> m_spClient;
    LogCapture m_log;
};

// Each reference kind has its own path: a bare name goes to /pointer/<name>/win32, a playable hash
// to /playable/<product>/<hash>, a release to /release/<product>/<version>.
TEST_F(WarehouseRequests, ProductReferencesGoToTheirPaths)
{
    m_warehouse.SetRoute("/pointer/demo/win32", {200, m_strProductDoc});
    m_warehouse.SetRoute("/playable/prod/" + std::string(64, 'a'), {200, m_strProductDoc});
    for (const CCWProductRef& ref : {CCWProductRef(CKRString("demo")),
                                     CCWProductRef::CreatePlayableHash("prod", K(std::string(64, 'a')))})
    {
        auto pRequest = m_spClient->CreateRequestResolveProductRef(ref);
        ASSERT_EQ(1, Finish(pRequest));
        ASSERT_NE(nullptr, pRequest->GetProduct());
        EXPECT_EQ("prod", pRequest->GetProduct()->GetName());
        pRequest.Reset();
    }
    EXPECT_EQ("prod", ResolvedProduct()->GetName());
    const auto vecRequests = m_warehouse.Requests();
    // Each request finishes before the next one starts, so exactly three logged requests, in this
    // order, also means no attempt was repeated.
    ASSERT_EQ(3u, vecRequests.size());
    EXPECT_EQ("/pointer/demo/win32", vecRequests[0].strTarget);
    EXPECT_EQ("/playable/prod/" + std::string(64, 'a'), vecRequests[1].strTarget);
    EXPECT_EQ("/release/prod/1.2.3.4", vecRequests[2].strTarget);
}

// A text put into a request path stays one component, percent-escaped: it never reaches
// another path of the warehouse or of the chunk server. Plain texts go as they are.
TEST_F(WarehouseRequests, TextsPutIntoRequestPathsAreEscaped)
{
    const std::string strHash(64, 'a');
    struct Case
    {
        CCWProductRef ref;
        std::string strTarget;
    };
    // Each case pairs a reference with the exact target it must produce. For example "../../x?"
    // becomes "..%2F..%2Fx%3F", and a name that is just ".." is escaped whole as "%2E%2E" so it
    // cannot act as a parent step.
    const Case aCases[] = {
        {CCWProductRef(K("../../x?")), "/pointer/..%2F..%2Fx%3F/win32"},
        {CCWProductRef(K("..")), "/pointer/%2E%2E/win32"},
        {CCWProductRef(K("a b#c%d&e=f")), "/pointer/a%20b%23c%25d%26e%3Df/win32"},
        {CCWProductRef(K("demo")), "/pointer/demo/win32"},
        {CCWProductRef::CreatePlayableHash("p?q", K("../" + strHash)), "/playable/p%3Fq/..%2F" + strHash},
        {CCWProductRef::CreatePlayableHash("prod", K(strHash)), "/playable/prod/" + strHash},
        {CCWProductRef::CreateRelease("prod", CQMVersion("1.2.3.4")), "/release/prod/1.2.3.4"},
    };
    for (const Case& rCase : aCases)
    {
        // The route is set first, so the request is answered at that exact escaped target and
        // nowhere else.
        m_warehouse.SetRoute(rCase.strTarget, {200, m_strProductDoc});
        auto pRequest = m_spClient->CreateRequestResolveProductRef(rCase.ref);
        ASSERT_NE(nullptr, pRequest);
        // Only the arrival of the target is checked; the request is then released whether or not
        // it has finished.
        EXPECT_TRUE(WaitFor([&] { return m_warehouse.CountRequests(rCase.strTarget) >= 1; }, 10s))
            << rCase.strTarget << " not received";
        pRequest.Reset();
    }

    // A product name from the warehouse, in the layers and chunk paths.
    const std::string strName = "p?q#";
    // The product name comes back inside the product document, so the later layer and chunk
    // requests build their paths from the name the warehouse gave.
    m_warehouse.SetRoute("/release/p%3Fq%23/1.2.3.4",
                         {200, ContentMaker::ProductDocument(strName, "1.2.3.4", m_vecLayers)});
    // The layer manifest route must also carry the escaped name, or the layers request would not
    // be answered.
    m_warehouse.SetRoute("/layer-manifest/p%3Fq%23/with-files", {200, ContentMaker::LayersDocument(m_vecLayers)});
    auto pResolve =
        m_spClient->CreateRequestResolveProductRef(CCWProductRef::CreateRelease(K(strName), CQMVersion("1.2.3.4")));
    ASSERT_EQ(1, Finish(pResolve));
    const std::shared_ptr<CProduct> spProduct = pResolve->GetProduct();
    pResolve.Reset();
    ASSERT_NE(nullptr, spProduct);
    EXPECT_EQ(strName, spProduct->GetName().ToStdString());
    auto pLayers = m_spClient->CreateRequestResolveLayers(spProduct);
    EXPECT_EQ(1, Finish(pLayers));
    pLayers.Reset();

    // A single https server, nginx, for the download below.
    m_warehouse.SetRoute("/ssl-download-locations", {200, m_nginx.URL(TestCerts::CERT_VALID) + "\n"});
    const MadeChunk& rChunk = m_vecLayers[0].vecChunks[0];
    auto pDownload =
        m_spClient->CreateRequestDownloadChunk(K(strName), K((m_dir / "archives").string()), nullptr, ChunkOf(rChunk));
    // The chunk path is the escaped product name followed by the chunk hash, as nginx's access log
    // records it.
    const std::string strChunkPath = "/p%3Fq%23/" + rChunk.strHash;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            for (const AccessLine& rLine : m_nginx.AccessLog())
                if (rLine.strPath == strChunkPath)
                    return true;
            return false;
        },
        10s))
        << strChunkPath << " not received";
    pDownload.Reset();
}

// MakeRequest is called directly on this thread, with no queueing, so each unsupported kind is
// refused before anything is sent.
TEST_F(WarehouseRequests, UnsupportedReferenceKindsFailEveryAttempt)
{
    struct Case
    {
        CCWProductRef ref;
        std::string strLog;
    };
    const Case aCases[] = {
        {CCWProductRef::CreateProduct("prod"), "Content warehouse does not support referencing an entire product."},
        {CCWProductRef::CreatePlayableName("prod", CQMVersion("1"), "main"),
         "Content warehouse does not support referencing a playable by name."},
    };
    for (const Case& rCase : aCases)
    {
        CCWReq_ResolveProductRef request(rCase.ref);
        EXPECT_FALSE(request.MakeRequest(m_spClient.get()));
        EXPECT_TRUE(m_log.Has(rCase.strLog));
        // OnDequeued is called after each attempt, since these requests were never queued.
        request.OnDequeued();
    }
    const CCWProductRef ref =
        CCWProductRef::CreatePlayableNameAndVersion("prod", CQMVersion("1"), "main", CQMVersion("2"));
    CCWReq_ResolveProductRef request(ref);
    EXPECT_FALSE(request.MakeRequest(m_spClient.get()));
    EXPECT_TRUE(m_log.Has("Unknown content warehouse product ref type 5 with ref string '" +
                          ref.GetRefString().ToStdString() + "'"));
    request.OnDequeued();
    // None of the refused references reached the warehouse.
    EXPECT_TRUE(m_warehouse.Requests().empty());
}

// The first layers answer is cut after two thirds of its bytes; for a 900-byte document, after
// 600. The route is then replaced with the full answer for the retry.
TEST_F(WarehouseRequests, LayersAreAskedSortedAndACutAnswerChangesNothing)
{
    auto spProduct = ResolvedProduct();
    ASSERT_NE(nullptr, spProduct);
    std::vector<std::string> vecHashes;
    for (const MadeLayer& rLayer : m_vecLayers)
        vecHashes.push_back(rLayer.strHash);
    // The request body is expected to list the layer hashes sorted, joined by CRLF.
    std::sort(vecHashes.begin(), vecHashes.end());
    const std::string strDoc = ContentMaker::LayersDocument(m_vecLayers);
    WarehouseRoute route;
    route.strBody = strDoc;
    route.nCutAfter = static_cast<long long>(strDoc.size() * 2 / 3);
    m_warehouse.SetRoute("/layer-manifest/prod/with-files", route);

    auto pRequest = m_spClient->CreateRequestResolveLayers(spProduct);
    // The full answer is only set once the cut one has been requested, so at least one cut answer
    // is served.
    ASSERT_TRUE(WaitFor([&] { return m_warehouse.CountRequests("/layer-manifest/prod/with-files") >= 1; }));
    m_warehouse.SetRoute("/layer-manifest/prod/with-files", {200, strDoc});
    ASSERT_EQ(1, Finish(pRequest));
    pRequest.Reset();

    std::vector<WarehouseRequestLine> vecPosts;
    for (const auto& line : m_warehouse.Requests())
        if (line.strMethod == "POST")
            vecPosts.push_back(line);
    // At least two POSTs: the one given the cut answer and the one that succeeded; every one must
    // carry the same sorted body.
    ASSERT_GE(vecPosts.size(), 2u);
    const std::string strBody = vecHashes[0] + "\r\n" + vecHashes[1] + "\r\n" + vecHashes[2];
    for (const auto& line : vecPosts)
        EXPECT_EQ(strBody, line.strBody);
    // After the full answer every layer has exactly the chunks that were generated for it.
    for (const MadeLayer& rLayer : m_vecLayers)
        EXPECT_EQ(rLayer.vecChunks.size(), spProduct->GetLayerByHash(K(rLayer.strHash))->GetChunks().size());

    // Nothing left to ask: no request at all.
    pRequest = m_spClient->CreateRequestResolveLayers(spProduct);
    ASSERT_EQ(1, Finish(pRequest));
    pRequest.Reset();
    EXPECT_EQ(vecPosts.size(), static_cast<std::size_t>(m_warehouse.CountRequests("/layer-manifest/prod/with-files")));
    EXPECT_TRUE(m_log.Has("No layers needed to be resolved, so not making request to resolve layers"));
}

// The answer lists only layers 0 and 1. The request keeps being retried (at least two requests
// arrive) with its status still 0, and no layer is given chunks from the partial answer.
TEST_F(WarehouseRequests, ALayersAnswerMissingALayerLeavesEveryLayerAsItWas)
{
    auto spProduct = ResolvedProduct();
    ASSERT_NE(nullptr, spProduct);
    m_warehouse.SetRoute("/layer-manifest/prod/with-files",
                         {200, ContentMaker::LayersDocument({m_vecLayers[0], m_vecLayers[1]})});
    auto pRequest = m_spClient->CreateRequestResolveLayers(spProduct);
    ASSERT_TRUE(WaitFor([&] { return m_warehouse.CountRequests("/layer-manifest/prod/with-files") >= 2; }));
    EXPECT_EQ(0, pRequest->GetStatus());
    pRequest.Reset();
    // The client is destroyed before the layers are read, so no attempt is still running while
    // they are checked.
    m_spClient.reset();
    for (const MadeLayer& rLayer : m_vecLayers)
        EXPECT_TRUE(spProduct->GetLayerByHash(K(rLayer.strHash))->GetChunks().empty());
}

TEST_F(WarehouseRequests, ChunksComeFromTheListedHttpsServers)
{
    // The list has leading blanks, an http line and empty lines; only the trimmed https line is
    // used, and the http one is logged as ignored.
    m_warehouse.SetRoute("/ssl-download-locations",
                         {200, "  " + m_nginx.URL(TestCerts::CERT_VALID) + "\nhttp://127.0.0.1:1\n\n"});
    CChangeProgress objProgress;
    const MadeChunk& rChunk = m_vecLayers[0].vecChunks[0];
    const fs::path pathArchives = m_dir / "layer-archives";
    auto pRequest =
        m_spClient->CreateRequestDownloadChunk("prod", K(pathArchives.string()), &objProgress, ChunkOf(rChunk));
    ASSERT_EQ(1, Finish(pRequest));
    // The archive is written under the given folder, named by the chunk hash.
    EXPECT_EQ((pathArchives / rChunk.strHash).string(), pRequest->GetArchivePath().ToStdString());
    pRequest.Reset();
    EXPECT_EQ(rChunk.strArchive, TempDir::ReadFile(pathArchives / rChunk.strHash));
    // The progress counts exactly the archive's bytes.
    EXPECT_EQ(rChunk.strArchive.size(), objProgress.m_uBytesDownloaded.load());
    EXPECT_TRUE(m_log.Has("Ignoring non-secure chunk server: http://127.0.0.1:1"));

    // Present with the announced size: not fetched again, counted all the same.
    pRequest = m_spClient->CreateRequestDownloadChunk("prod", K(pathArchives.string()), &objProgress, ChunkOf(rChunk));
    ASSERT_EQ(1, Finish(pRequest));
    pRequest.Reset();
    // The second request finds the file with the announced size and does not fetch it, yet adds
    // its size again: twice the archive in all.
    EXPECT_EQ(2 * rChunk.strArchive.size(), objProgress.m_uBytesDownloaded.load());
    // nginx and the warehouse's server list were each asked only once over both downloads.
    EXPECT_EQ(1u, m_nginx.AccessLogOf(1).size());
    EXPECT_EQ(1, m_warehouse.CountRequests("/ssl-download-locations"));
}

// The chunk's own addresses are tried in their order 0 to 3, and the last one, nginx, succeeds.
TEST_F(WarehouseRequests, DownloadAddressesAreUsedInTurn)
{
    const MadeChunk& rChunk = m_vecLayers[1].vecChunks[0];
    const std::string strGood = m_nginx.URL(TestCerts::CERT_VALID);
    auto pRequest = m_spClient->CreateRequestDownloadChunk(
        "prod", K((m_dir / "a").string()), nullptr,
        ChunkOf(rChunk, {"https://127.0.0.1:1", "nohost.invalid", "ftp://127.0.0.1:1", strGood}));
    ASSERT_EQ(1, Finish(pRequest));
    pRequest.Reset();
    for (const std::string& strLine :
         {std::string("Using download address 0: https://127.0.0.1:1"), std::string("Using download address 1: nohost.invalid"),
          std::string("Using download address 2: ftp://127.0.0.1:1"), "Using download address 3: " + strGood})
        EXPECT_TRUE(m_log.Has(strLine)) << strLine;
    EXPECT_TRUE(m_log.Has("Making request to https://nohost.invalid/prod/" + rChunk.strHash));
    // The failures at addresses 0 to 2 come before the success at address 3, and afterwards the
    // client reports no failed attempts.
    EXPECT_EQ(0, m_spClient->GetFailedAttempts());
}

// A disk that fills up halfway through an archive fails each attempt with a line saying so, and
// no partial archive stays for a later install to take for whole.
TEST_F(WarehouseRequests, AFullDiskFailsTheDownloadAndLeavesNoPartialArchive)
{
    m_warehouse.SetRoute("/ssl-download-locations", {200, m_nginx.URL(TestCerts::CERT_VALID) + "\n"});
    const MadeChunk& rChunk = m_vecLayers[0].vecChunks[0];
    const fs::path pathArchives = m_dir / "layer-archives";
    int nStatus = 0;
    {
        // The write limit is half the archive; the block ends it only after the request is
        // released, so nothing later in the test writes under it.
        CDiskFullAfter objDisk(rChunk.strArchive.size() / 2);
        auto pRequest =
            m_spClient->CreateRequestDownloadChunk("prod", K(pathArchives.string()), nullptr, ChunkOf(rChunk));
        nStatus = Finish(pRequest);
        pRequest.Reset();
    }
    // Any status but 1 is accepted here, including a still-running 0.
    EXPECT_NE(1, nStatus);
    EXPECT_TRUE(m_log.Has("Unable to write a download: No space left on device")) << m_log.Dump();
    EXPECT_FALSE(fs::exists(pathArchives / rChunk.strHash));
    // nginx was reached, so the failure came from writing the archive, not from fetching it.
    EXPECT_GE(m_nginx.AccessLogOf(1).size(), 1u);
}

TEST_F(WarehouseRequests, BadDownloadsFailTheAttempt)
{
    // The only server listed is http and is ignored, so the first case finds no chunk server at
    // all.
    m_warehouse.SetRoute("/ssl-download-locations", {200, "http://127.0.0.1:1\n"});
    const MadeChunk& rChunk = m_vecLayers[2].vecChunks[0];
    const fs::path pathFile = m_dir.WriteFile("plain-file", "x");
    struct Case
    {
        std::string strArchives;
        std::shared_ptr<CChunk> spChunk;
        std::string strLog;
    };
    auto spBadHash = CChunk::Create();
    spBadHash->SetHash(K(std::string(64, 'A')));
    // The three cases fail in turn for no usable server, a target folder that would have to sit
    // beneath a regular file, and a chunk hash in upper case that the hash check refuses.
    const Case aCases[] = {
        {(m_dir / "ok").string(), ChunkOf(rChunk), "No chunk servers were found to download from."},
        {(pathFile / "below").string(), ChunkOf(rChunk),
         "fs_create_directories(" + (pathFile / "below").string() + ") failed."},
        {(m_dir / "ok").string(), spBadHash, "Chunk hash '" + std::string(64, 'A') + "' is not a valid content hash."},
    };
    for (const Case& rCase : aCases)
    {
        // Attempts run on the request thread, where the connection lives.
        auto* pProbe = new CCWReq_DownloadChunk("prod", K(rCase.strArchives), nullptr, rCase.spChunk);
        ASSERT_TRUE(m_spClient->QueueRequest(pProbe));
        ASSERT_TRUE(WaitFor([&] { return m_log.Has(rCase.strLog); })) << rCase.strLog << "\n" << m_log.Dump();
        // A failing attempt leaves the status at 0 while the request carries on; Orphan then lets
        // go of the request this test queued itself.
        EXPECT_EQ(0, pProbe->GetStatus());
        pProbe->Orphan();
    }
    // The refused upper-case hash left no file named after it in the folder.
    EXPECT_FALSE(fs::exists(pathFile.parent_path() / "ok" / std::string(64, 'A')));
}

// A chunk server that never stops sending, fast or in a drip above the low-speed limit, ends the
// attempt once the body passes what the chunk's archive can take, whether the manifest announced
// no archive size or an absurd one; the file on disk never grows past that bound.
TEST_F(WarehouseRequests, AnEndlessBodyEndsTheAttemptAtTheChunksArchiveBound)
{
    // 2^63 bytes.
    constexpr std::uint64_t HUGE_SIZE = std::uint64_t {1} << 63;
    // Far beyond any bound here, yet small enough that a fast download without one ends on its own.
    constexpr long long ENDLESS = 32LL * 1024 * 1024;
    // A drip without a bound would take about ten minutes.
    constexpr std::size_t DRIPPING = 1024 * 1024;
    struct Case
    {
        const char* szName;
        std::uint64_t uArchiveSize;
        long long nRate;
    };
    const Case aCases[] = {
        {"no archive size", 0, 0},
        {"an absurd archive size", HUGE_SIZE, 0},
        {"no archive size, a drip of 2 KiB/s", 0, 2048},
        {"an absurd archive size, a drip of 2 KiB/s", HUGE_SIZE, 2048},
    };
    // A second test server serving TLS with nginx's certificate and key stands in as the chunk
    // server, since it can pace a body and pad it with blanks.
    WarehouseServer chunks(TempDir::ReadFile(m_dir / "nginx" / "valid.crt"),
                           TempDir::ReadFile(m_dir / "nginx" / "valid.key"));
    ASSERT_TRUE(chunks.Start()) << chunks.Error();
    const MadeChunk& rChunk = m_vecLayers[2].vecChunks[0];
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szName);
        // The server paces the body but sends the blanks after it at once.
        WarehouseRoute route {200, rChunk.strArchive};
        // A paced case drips 1 MiB of blanks after the archive; an unpaced one gets 32 MiB of
        // blanks sent at once.
        if (rCase.nRate > 0)
            route.strBody += std::string(DRIPPING, ' ');
        else
            route.nTrailingBlanks = ENDLESS;
        route.nRate = rCase.nRate;
        chunks.SetRoute("/prod/" + rChunk.strHash, route);
        // As the layer manifest describes it: its size and files, the archive size under test.
        auto spChunk = CChunk::Create();
        ASSERT_TRUE(spChunk->SetHash(K(rChunk.strHash)));
        ASSERT_TRUE(spChunk->SetSize(rChunk.uSize));
        for (const MadeFile& rFile : rChunk.vecFiles)
            ASSERT_TRUE(spChunk->AddFile(K(rFile.strPath), K(rFile.strHash), rFile.strContent.size()));
        // An archive size of 0 leaves the size unset, the case of a manifest that gives none.
        if (rCase.uArchiveSize != 0)
        {
            ASSERT_TRUE(spChunk->SetArchiveSize(rCase.uArchiveSize));
        }
        ASSERT_TRUE(spChunk->AddAddress(K(chunks.URL())));
        // The bound must be at least the real archive and below 4096 bytes, so the limit is
        // reached after a few KiB whatever archive size was announced.
        const std::uint64_t uBound = CChunkArchiveReader::MaxArchiveSize(*spChunk);
        ASSERT_GE(uBound, rChunk.strArchive.size());
        ASSERT_LT(uBound, 4096u);

        LogCapture log;
        // A folder per case, so an archive left by one case is never found, already present, by
        // the next.
        const fs::path pathArchives = m_dir / "archives" / std::to_string(rCase.nRate) / std::to_string(rCase.uArchiveSize);
        const fs::path pathArchive = pathArchives / rChunk.strHash;
        // A fresh client and a fresh log capture per case, so each case's limit line and status
        // are its own.
        auto spClient = CContentWarehouseClient::Create("127.0.0.1", m_warehouse.Port(), ClientSettings(false, 20ms));
        auto pRequest = spClient->CreateRequestDownloadChunk("prod", K(pathArchives.string()), nullptr, spChunk);
        ASSERT_NE(nullptr, pRequest);
        const std::string strLimit = "Response body passed its limit of " + std::to_string(uBound) + " bytes.";
        // Waits for either the limit line or the end of the request; both are then checked.
        EXPECT_TRUE(WaitFor([&] { return log.Has(strLimit) || pRequest->GetStatus() != 0; }, 60s)) << log.Dump();
        EXPECT_TRUE(log.Has(strLimit)) << log.Dump();
        EXPECT_NE(1, pRequest->GetStatus());
        // The client may be removing the cut archive right now: a file gone is fine too.
        std::error_code ec;
        const std::uintmax_t uArchiveSize = fs::file_size(pathArchive, ec);
        if (!ec)
        {
            EXPECT_LE(uArchiveSize, uBound);
        }
        pRequest.Reset();
        spClient.reset();
    }
}

TEST_F(WarehouseRequests, DestroyingTheClientAbortsARunningDownload)
{
    // A layer with bigger files, written beside the others, so its chunk is still downloading from
    // the slow URL when the client is destroyed.
    MadeLayer big = ContentMaker::GenerateLayer("big", 9, 1, 4, 400000);
    ContentMaker::WriteArchives(m_nginx.ServedDir(), "prod", {big});
    CChangeProgress objProgress;
    const fs::path pathArchives = m_dir / "big-archives";
    auto pRequest = m_spClient->CreateRequestDownloadChunk("prod", K(pathArchives.string()), &objProgress,
                                                            ChunkOf(big.vecChunks[0], {m_nginx.SlowURL()}));
    // The client is destroyed only once the first bytes have been counted, so the download is
    // truly under way.
    ASSERT_TRUE(WaitFor([&] { return objProgress.m_uBytesDownloaded.load() > 0; }));
    m_spClient.reset();
    // An aborted request is left at status 0, not marked as succeeded.
    EXPECT_EQ(0, pRequest->GetStatus());
    pRequest.Reset();
    // The aborted attempt leaves no partial archive: the next one fetches it whole.
    EXPECT_FALSE(fs::exists(pathArchives / big.vecChunks[0].strHash));
}

TEST_F(WarehouseRequests, ThroughAnAuthenticatingProxyTheClientWaitsForCredentials)
{
    m_warehouse.SetRoute("/pointer/demo/win32", {200, m_strProductDoc});
    SquidPeer squid(m_dir.Path() / "squid", {m_warehouse.Port()});
    ASSERT_TRUE(squid.Start()) << squid.Error();
    ::setenv("http_proxy", squid.URL().c_str(), 1);
    auto spClient = CContentWarehouseClient::Create("127.0.0.1", m_warehouse.Port(), ClientSettings(true, 20ms));
    auto pRequest = spClient->CreateRequestResolveProductRef(CCWProductRef(CKRString("demo")));
    // The proxy's challenge shows up as m_bNeedsProxyCredentials; until credentials are given the
    // request keeps status 0 and no attempt counts as failed.
    ASSERT_TRUE(WaitFor([&] { return spClient->m_bNeedsProxyCredentials.load(); }, 60s));
    CKRString strHost, strRealm;
    // The host reported is the proxy's URL and the realm is the one the proxy announces.
    spClient->GetProxyAuthHostAndRealm(strHost, strRealm);
    EXPECT_EQ(squid.URL(), strHost.ToStdString());
    EXPECT_EQ(SquidPeer::REALM, strRealm);
    EXPECT_EQ(0, pRequest->GetStatus());
    EXPECT_EQ(0, spClient->GetFailedAttempts());
    EXPECT_TRUE(spClient->SetProxyCredentials(CProxyCredentials(SquidPeer::USER, SquidPeer::PASSWORD)));
    EXPECT_EQ(1, Finish(pRequest));
    ASSERT_NE(nullptr, pRequest->GetProduct());
    EXPECT_EQ("prod", pRequest->GetProduct()->GetName());
    pRequest.Reset();
    spClient.reset();
    ::unsetenv("http_proxy");
    // Only the attempt with credentials reached the warehouse; the challenged one stopped at the
    // proxy.
    EXPECT_EQ(1, m_warehouse.CountRequests("/pointer/demo/win32"));
}

// Credentials that come the moment the proxy's challenge is recorded, while the request thread
// is still on its way back from the challenged attempt: that attempt is still one the proxy
// refused, so the request is made again with them rather than finished on the proxy's answer.
TEST_F(WarehouseRequests, CredentialsGivenTheMomentTheProxyAsksAreUsedForANewAttempt)
{
    m_warehouse.SetRoute("/pointer/demo/win32", {200, m_strProductDoc});
    SquidPeer squid(m_dir.Path() / "squid", {m_warehouse.Port()});
    ASSERT_TRUE(squid.Start()) << squid.Error();
    ::setenv("http_proxy", squid.URL().c_str(), 1);
    // Twenty rounds make it more likely that at least one hits the narrow moment the flag is set
    // while the request thread is still returning.
    for (int nRound = 0; nRound < 20; ++nRound)
    {
        SCOPED_TRACE(nRound);
        auto spClient = CContentWarehouseClient::Create("127.0.0.1", m_warehouse.Port(), ClientSettings(true, 20ms));
        auto pRequest = spClient->CreateRequestResolveProductRef(CCWProductRef(CKRString("demo")));
        const auto timeGiveUp = std::chrono::steady_clock::now() + 60s;
        // A busy spin with no sleep, so the credentials follow the flag as closely as possible.
        while (!spClient->m_bNeedsProxyCredentials.load() && std::chrono::steady_clock::now() < timeGiveUp)
        {
        }
        ASSERT_TRUE(spClient->SetProxyCredentials(CProxyCredentials(SquidPeer::USER, SquidPeer::PASSWORD)));
        EXPECT_EQ(1, Finish(pRequest));
        ASSERT_NE(nullptr, pRequest->GetProduct());
        EXPECT_EQ("prod", pRequest->GetProduct()->GetName());
        pRequest.Reset();
    }
    ::unsetenv("http_proxy");
    // Exactly one request per round reached the warehouse: each round's request was made again
    // with the credentials.
    EXPECT_EQ(20, m_warehouse.CountRequests("/pointer/demo/win32"));
}

// ParseChunkServerList keeps each https line of the trimmed text, logs each http line as ignored
// and skips empty lines; text of only whitespace yields no servers.
TEST(ChunkServerList, KeepsTheHttpsLinesOfTheTrimmedText)
{
    LogCapture log;
    const auto vecServers = ParseChunkServerList("https://a.example\nhttp://b.example\n\n");
    ASSERT_EQ(1u, vecServers.size());
    EXPECT_EQ("https://a.example", vecServers[0]);
    EXPECT_TRUE(log.Has("Ignoring non-secure chunk server: http://b.example"));
    EXPECT_TRUE(ParseChunkServerList(" \r\n\t").empty());
    EXPECT_EQ(2u, ParseChunkServerList("https://x\r\nHTTPS://y\nhttps://z").size() + 0u);
}

} // namespace
