// Chunk installs stepped as the layer sync steps them, on a plan whose warehouse client talks to
// the test warehouse and the nginx chunk server, and whose operation queue unpacks.

#include "quillmoor/librarian/helpers/CChangePlanChunkInstall.h"

#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/model/CChangeProgress.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/librarian/warehouse/HttpTestEnv.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/NginxPeer.h"
#include "support/peers/WarehouseServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using InstallList = std::vector<std::shared_ptr<CChangePlanChunkInstall>>;
// The product the test plans install; the chunk server serves its archives below its name.
const CKRString PRODUCT("prod");

// Wraps the text in a string_view to build a CKRString; the fixture keeps hashes, paths and folder
// names as std::string and passes them through here.
CKRString K(const std::string& str)
{
    return CKRString(std::string_view(str));
}

// The smallest plan: the base does all a chunk install asks of a plan.
class CTestPlan final : public CLibrarianChangePlan
{
public:
    // A null first argument, the loopback address and the warehouse port. An empty content folder
    // makes installs download; a non-empty one makes them read archives from that folder, as the
    // local-archives test shows.
    CTestPlan(int nPort, const std::string& strContentSrcDir)
        : CLibrarianChangePlan(nullptr, "127.0.0.1", nPort, K(strContentSrcDir))
    {
        // The settings are read, changed and written back, so every other client setting keeps its
        // value. The 10ms retry delay keeps a download the client retries from taking up StepAll's
        // wait.
        CCWClientSettings objSettings = GetCWClientSettings();
        objSettings.tdRetryDelay = 10ms;
        SetCWClientSettings(objSettings);
    }
    ~CTestPlan() = default;
    // This plan has nothing of its own to clear on reset.
    void Reset() override {}
};

// Each test gets a fresh temp folder, an nginx chunk server serving one generated layer's
// archives, and a test warehouse whose download-locations route points at that server.
class ChunkInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The servers start first, because the route and the HTTP environment below need nginx's
        // URL and CA file.
        ASSERT_TRUE(m_nginx.Start()) << m_nginx.Error();
        ASSERT_TRUE(m_warehouse.Start()) << m_warehouse.Error();
        m_spEnv = std::make_unique<HttpTestEnv>(TempDir::ReadFile(m_nginx.CAFile()));
        // The answer is one URL per line; here the only line is nginx's URL for a valid
        // certificate.
        m_warehouse.SetRoute("/ssl-download-locations", {200, m_nginx.URL(TestCerts::CERT_VALID) + "\n"});
        m_layer = ContentMaker::GenerateLayer("base", 1, 2, 3, 4000);
        // Archives go below the product's name in the served folder, the path the chunk server
        // serves them from.
        ContentMaker::WriteArchives(m_nginx.ServedDir(), PRODUCT.ToStdString(), {m_layer});
        // Both layers are opened on the same folder, so a chunk unpacked into it is the one the
        // library layer lists.
        m_spCWLayer = CLayer::Create(K(LayerDir().native()), false);
        m_spLibraryLayer = CLayer::Create(K(LayerDir().native()), false);
    }

    fs::path LayerDir() const { return m_dir / "content" / "layer"; }
    fs::path ArchivesDir() const { return m_dir / "content" / "layer-archives"; }

    std::unique_ptr<CTestPlan> MakePlan(const std::string& strContentSrcDir = "")
    {
        return std::make_unique<CTestPlan>(m_warehouse.Port(), strContentSrcDir);
    }
    // The chunk holds only its hash, size and archive size, with no file list; ExpectInstalled
    // checks that the install adds the files.
    static std::shared_ptr<CChunk> ChunkOf(const MadeChunk& rChunk)
    {
        auto spChunk = CChunk::Create();
        spChunk->SetHash(K(rChunk.strHash));
        spChunk->SetSize(rChunk.uSize);
        spChunk->SetArchiveSize(rChunk.strArchive.size());
        return spChunk;
    }
    // One install per chunk, all sharing the fixture's two layers and the given archives folder. A
    // null from Create is flagged but still kept in the list.
    InstallList InstallsOf(const std::vector<MadeChunk>& vecChunks, const fs::path& pathArchives)
    {
        InstallList vecInstalls;
        for (const MadeChunk& rChunk : vecChunks)
        {
            vecInstalls.push_back(
                CChangePlanChunkInstall::Create(ChunkOf(rChunk), m_spCWLayer, m_spLibraryLayer, K(pathArchives.native())));
            EXPECT_TRUE(vecInstalls.back());
        }
        return vecInstalls;
    }
    // Steps every install once per pass, as the layer sync does, until all are installed (true)
    // or one fails (false).
    static bool StepAll(CLibrarianChangePlan& rPlan, const InstallList& vecInstalls)
    {
        // bFailed sticks once set, and the short-circuit `||` then skips Execute for every later
        // install, in that pass and after. StepAll stops at the first failure.
        bool bFailed = false;
        EXPECT_TRUE(WaitFor(
            [&] {
                bool bAllFinished = true;
                // Finished installs are stepped again on each pass; their Execute returns true and
                // does no more, as the first download test checks.
                for (const auto& spInstall : vecInstalls)
                {
                    bFailed = bFailed || !spInstall->Execute(&rPlan, PRODUCT);
                    bAllFinished = bAllFinished && spInstall->IsFinished();
                }
                return bFailed || bAllFinished;
            },
            60s));
        return !bFailed;
    }
    // Looks the chunk up by hash in the library layer. It checks the chunk's size and file count,
    // each file's bytes on disk under the layer folder, and that some listed entry matches that
    // file's path, hash and byte size.
    void ExpectInstalled(const MadeChunk& rMade) const
    {
        const auto spChunk = m_spLibraryLayer->GetChunkByHash(K(rMade.strHash));
        ASSERT_TRUE(spChunk) << rMade.strHash;
        EXPECT_EQ(spChunk->GetSize(), rMade.uSize);
        ASSERT_EQ(spChunk->GetFiles().size(), rMade.vecFiles.size());
        for (const MadeFile& rFile : rMade.vecFiles)
        {
            EXPECT_EQ(TempDir::ReadFile(LayerDir() / rFile.strPath), rFile.strContent) << rFile.strPath;
            bool bListed = false;
            for (const CChunk::CFile& rListed : spChunk->GetFiles())
                bListed = bListed || (rListed.m_strPath == K(rFile.strPath) && rListed.m_strHash == K(rFile.strHash) &&
                                      rListed.m_uSize == rFile.strContent.size());
            EXPECT_TRUE(bListed) << rFile.strPath;
        }
    }

    // Declared before m_nginx, whose initializer uses its path, so the folder exists before the
    // server is built.
    TempDir m_dir;
    NginxPeer m_nginx {m_dir.Path() / "nginx"};
    WarehouseServer m_warehouse;
    std::unique_ptr<HttpTestEnv> m_spEnv;
    MadeLayer m_layer;
    std::shared_ptr<CLayer> m_spCWLayer;
    std::shared_ptr<CLayer> m_spLibraryLayer;
    // Catches log lines for Has, Find and Dump during the fixture's lifetime.
    LogCapture m_log;
};

// Create refuses each null argument and logs the argument's name. The empty chunk and layer below
// are enough to build an install.
TEST(ChunkInstallCreate, RefusesMissingChunkOrLayers)
{
    const auto spChunk = CChunk::Create();
    const auto spLayer = CLayer::Create();
    LogCapture objLog;
    EXPECT_FALSE(CChangePlanChunkInstall::Create(nullptr, spLayer, spLayer, "a"));
    EXPECT_FALSE(CChangePlanChunkInstall::Create(spChunk, nullptr, spLayer, "a"));
    EXPECT_FALSE(CChangePlanChunkInstall::Create(spChunk, spLayer, nullptr, "a"));
    for (const char* szName : {"spCWChunk", "spCWLayer", "spLibraryLayer"})
        EXPECT_TRUE(objLog.Has(std::string("Handed in NULL ") + szName)) << objLog.Dump();
    // Given all three, Create succeeds even for an empty chunk and layer.
    const auto spInstall = CChangePlanChunkInstall::Create(spChunk, spLayer, spLayer, "a");
    ASSERT_TRUE(spInstall);

    // The plan's warehouse product names the download path: without one there is no step.
    CTestPlan objPlan(1, "");
    EXPECT_FALSE(spInstall->Execute(&objPlan));
    EXPECT_TRUE(objLog.Has("spCWProduct is NULL")) << objLog.Dump();
    // A null plan is refused even when a product name is given.
    EXPECT_FALSE(spInstall->Execute(nullptr, PRODUCT));
    EXPECT_TRUE(objLog.Has("Handed in NULL pChangePlan")) << objLog.Dump();
}

// Steps every chunk to the end, then checks each chunk in the library layer, its archive kept in
// the archives folder, the plan's progress and the chunk server's log.
TEST_F(ChunkInstall, DownloadsUnpacksAndAddsEveryChunkOnce)
{
    auto spPlan = MakePlan();
    const InstallList vecInstalls = InstallsOf(m_layer.vecChunks, ArchivesDir());
    ASSERT_TRUE(StepAll(*spPlan, vecInstalls)) << m_log.Dump();
    ASSERT_EQ(m_spLibraryLayer->GetChunks().size(), m_layer.vecChunks.size());
    std::uint64_t uArchiveBytes = 0;
    for (const MadeChunk& rChunk : m_layer.vecChunks)
    {
        ExpectInstalled(rChunk);
        EXPECT_TRUE(fs::exists(ArchivesDir() / rChunk.strHash));
        uArchiveBytes += rChunk.strArchive.size();
    }
    const CChangeProgress& rProgress = spPlan->GetStatus().GetProgress();
    // Downloaded bytes add up the archive sizes, while installed bytes equal the layer's unpacked
    // size.
    EXPECT_EQ(rProgress.m_uBytesDownloaded.load(), uArchiveBytes);
    EXPECT_EQ(rProgress.m_uBytesInstalled.load(), m_layer.uSize);
    // As many access lines as chunks: no archive was fetched twice.
    EXPECT_EQ(m_nginx.AccessLogOf(m_layer.vecChunks.size()).size(), m_layer.vecChunks.size());

    // Once installed, a step does nothing more.
    for (const auto& spInstall : vecInstalls)
        EXPECT_TRUE(spInstall->Execute(spPlan.get(), PRODUCT));
    EXPECT_EQ(m_spLibraryLayer->GetChunks().size(), m_layer.vecChunks.size());
    EXPECT_EQ(m_nginx.AccessLogOf(m_layer.vecChunks.size()).size(), m_layer.vecChunks.size());
}

// A chunk the library layer already holds under the same hash stays the very object that was
// added. The install neither adds a second entry nor replaces it.
TEST_F(ChunkInstall, ChunkTheLayerAlreadyHoldsIsNotAddedAgain)
{
    const MadeChunk& rMade = m_layer.vecChunks[0];
    const auto spHeld = ChunkOf(rMade);
    ASSERT_TRUE(m_spLibraryLayer->AddChunk(spHeld));
    auto spPlan = MakePlan();
    ASSERT_TRUE(StepAll(*spPlan, InstallsOf({rMade}, ArchivesDir()))) << m_log.Dump();
    ASSERT_EQ(m_spLibraryLayer->GetChunks().size(), 1u);
    EXPECT_EQ(m_spLibraryLayer->GetChunks()[0], spHeld);
}

// An archive already whole in the archives folder is not fetched again.
TEST_F(ChunkInstall, ArchiveAlreadyDownloadedIsUnpackedWithoutATransfer)
{
    const MadeChunk& rMade = m_layer.vecChunks[0];
    // WriteFile takes a path relative to the temp folder, so the archive path is made relative
    // first, giving "content/layer-archives/<hash>".
    m_dir.WriteFile((ArchivesDir() / rMade.strHash).lexically_relative(m_dir.Path()).native(), rMade.strArchive);
    auto spPlan = MakePlan();
    ASSERT_TRUE(StepAll(*spPlan, InstallsOf({rMade}, ArchivesDir()))) << m_log.Dump();
    ExpectInstalled(rMade);
    // The empty access log shows that nginx served nothing.
    EXPECT_TRUE(m_nginx.AccessLog().empty());
}

TEST_F(ChunkInstall, DownloadTheClientGivesUpOnFailsTheStep)
{
    // This chunk's archive is never written to the served folder, so every request for it fails
    // until the client gives up.
    MadeChunk missing = ContentMaker::GenerateChunk(99, 1, 10);
    ContentMaker::FinishChunk(missing);
    auto spPlan = MakePlan();
    EXPECT_FALSE(StepAll(*spPlan, InstallsOf({missing}, ArchivesDir())));
    EXPECT_TRUE(m_log.Has("Failed to download archive for chunk " + missing.strHash)) << m_log.Dump();
    EXPECT_TRUE(m_spLibraryLayer->GetChunks().empty());
}

// A cut download fails its extraction and is deleted, so the next plan fetches it anew.
TEST_F(ChunkInstall, FailedExtractionDeletesTheDownloadSoTheNextPlanFetchesItAgain)
{
    const MadeChunk& rMade = m_layer.vecChunks[0];
    const fs::path pathServed = m_nginx.ServedDir() / PRODUCT.ToStdString() / rMade.strHash;
    // The served archive is cut to half its bytes: a 1000-byte archive would be served as its
    // first 500.
    std::ofstream(pathServed, std::ios::trunc) << rMade.strArchive.substr(0, rMade.strArchive.size() / 2);
    {
        // This plan and its installs live only in this block and are gone before the checks below.
        auto spPlan = MakePlan();
        EXPECT_FALSE(StepAll(*spPlan, InstallsOf({rMade}, ArchivesDir())));
    }
    EXPECT_TRUE(m_log.Has("Failed to extract archive for chunk " + rMade.strHash)) << m_log.Dump();
    EXPECT_FALSE(fs::exists(ArchivesDir() / rMade.strHash));
    EXPECT_TRUE(m_spLibraryLayer->GetChunks().empty());

    // The whole archive is served again. The new plan's fetch and the first one make the two
    // access lines expected below.
    std::ofstream(pathServed, std::ios::trunc) << rMade.strArchive;
    auto spPlan = MakePlan();
    ASSERT_TRUE(StepAll(*spPlan, InstallsOf({rMade}, ArchivesDir()))) << m_log.Dump();
    ExpectInstalled(rMade);
    EXPECT_EQ(m_nginx.AccessLogOf(2).size(), 2u);
}

// A local-archives install takes each archive from its folder, downloads nothing, and never
// deletes what it found there.
TEST_F(ChunkInstall, LocalArchivesAreTakenFromTheirFolderAndNeverDeleted)
{
    const fs::path pathLocal = m_dir / "local";
    const MadeChunk& rGood = m_layer.vecChunks[0];
    const MadeChunk& rCut = m_layer.vecChunks[1];
    m_dir.WriteFile("local/" + rGood.strHash, rGood.strArchive);
    // Only the second chunk's local archive is cut in half; the third chunk has no file in the
    // folder at all.
    m_dir.WriteFile("local/" + rCut.strHash, rCut.strArchive.substr(0, rCut.strArchive.size() / 2));
    MadeChunk missing = ContentMaker::GenerateChunk(99, 1, 10);
    ContentMaker::FinishChunk(missing);

    // The plan names the local folder as its content source, so nothing is asked of the warehouse.
    auto spPlan = MakePlan(pathLocal.native());
    ASSERT_TRUE(StepAll(*spPlan, InstallsOf({rGood}, pathLocal))) << m_log.Dump();
    ExpectInstalled(rGood);
    // Extraction of the cut archive fails, but unlike a download the file stays in the local
    // folder.
    EXPECT_FALSE(StepAll(*spPlan, InstallsOf({rCut}, pathLocal)));
    EXPECT_TRUE(m_log.Has("Failed to extract archive for chunk " + rCut.strHash)) << m_log.Dump();
    EXPECT_TRUE(fs::exists(pathLocal / rCut.strHash));
    EXPECT_TRUE(fs::exists(pathLocal / rGood.strHash));

    const auto spMissing = InstallsOf({missing}, pathLocal)[0];
    // With no archive file in the folder, the step fails at once on the file-exists check named in
    // the log.
    EXPECT_FALSE(spMissing->Execute(spPlan.get(), PRODUCT));
    EXPECT_TRUE(m_log.Has("fs_exists(pathArchivePath) is false")) << m_log.Dump();
    EXPECT_TRUE(m_warehouse.Requests().empty());
    EXPECT_TRUE(m_nginx.AccessLog().empty());
}

// Dropping steps mid-way gives their download and extraction to the threads running them; a
// download still queued is deleted when the client takes it, without a transfer.
TEST_F(ChunkInstall, DestroyedStepsLetTheirThreadsDeleteWhatTheyStarted)
{
    MadeLayer big = ContentMaker::GenerateLayer("big", 9, 1, 1, 200000);
    ContentMaker::WriteArchives(m_nginx.ServedDir(), PRODUCT.ToStdString(), {big});
    // The big download holds the client's one thread while the small one waits in its queue.
    m_warehouse.SetRoute("/ssl-download-locations", {200, m_nginx.SlowURL() + "\n"});
    auto spPlan = MakePlan();
    // Only the first chunk of the big layer is installed.
    auto spBig = InstallsOf(big.vecChunks, ArchivesDir())[0];
    auto spSmall = InstallsOf({m_layer.vecChunks[0]}, ArchivesDir())[0];
    ASSERT_TRUE(spBig->Execute(spPlan.get(), PRODUCT));
    // Waits until bytes of the big transfer have arrived, so the small download is queued behind a
    // running one.
    ASSERT_TRUE(WaitFor([&] { return spPlan->GetStatus().GetProgress().m_uBytesDownloaded.load() > 0; }));
    ASSERT_TRUE(spSmall->Execute(spPlan.get(), PRODUCT));
    // The small step is dropped while its download still waits in the queue.
    spSmall.reset();
    ASSERT_TRUE(StepAll(*spPlan, {spBig})) << m_log.Dump();
    spPlan.reset();
    // No access line names the small chunk's hash: its queued download never reached nginx.
    for (const AccessLine& rLine : m_nginx.AccessLog())
        EXPECT_EQ(rLine.strPath.find(m_layer.vecChunks[0].strHash), std::string::npos) << rLine.strPath;
}

} // namespace
