// The install plan in-process: a real librarian over a fresh content folder, the test warehouse
// and the nginx HTTPS chunk server, the plan stepped as the main loop steps it.

#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallCWProductRef.h"
#include "support/AddressText.h"

#include "krcommon/AddressForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

#include "InstallBench.h"
#include "quillmoor/json/CJSONWriter.h"
#include "support/peers/SquidPeer.h"
#include "support/LogCapture.h"

#include <cinttypes>
#include <cstdio>

namespace {

namespace fs = std::filesystem;
using Plan = CLibrarianChangePlan_InstallCWProductRef;

class InstallPlan : public InstallBench
{
protected:
    // Makes a plan against the test warehouse on the loopback address. The plan is not authorized,
    // so when stepped it stops at READY_TO_START once costed, as the first test shows.
    std::shared_ptr<Plan> NewPlan(const CCWProductRef& rRef)
    {
        return Plan::Create(m_spLibrarian.get(), "127.0.0.1", m_warehouse.Port(), rRef);
    }
    // A plan for the pointer, authorized from the start, run to its end.
    std::shared_ptr<Plan> Install()
    {
        auto spPlan = NewPlan(Pointer());
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void. The null check below returns early in its place.
        EXPECT_NE(nullptr, spPlan);
        if (!spPlan)
            return nullptr;
        spPlan->AuthorizeChangePlan();
        // A plan that ends elsewhere is still returned, so callers that only check for null carry
        // on, and the dumped log shows why.
        EXPECT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << m_log.Dump();
        return spPlan;
    }
    // Loads the product anew from the content folder rather than from the librarian's memory, so
    // the checks see what is on disk. It returns null when creation or loading fails.
    std::shared_ptr<CProduct> InstalledProduct() const
    {
        auto spProduct = CProduct::CreateFromContentDir(CContentLocator(Text(ContentDir())), CKRString(PRODUCT));
        if (!spProduct || !spProduct->LoadProduct(CProduct::LOAD_CONTINUE_ON_ERROR))
            return nullptr;
        return spProduct;
    }
    // Hash of the first playable of the first release on disk. The result is empty when there is
    // none, which callers assert against before using it.
    std::string PlayableHash() const
    {
        auto spProduct = InstalledProduct();
        if (!spProduct || spProduct->GetReleases().empty() || spProduct->GetReleases()[0]->GetPlayables().empty())
            return "";
        return spProduct->GetReleases()[0]->GetPlayables()[0]->GetHash().ToStdString();
    }
    // Counts every request the test warehouse has logged. Tests compare it before and after a plan
    // to show it asked nothing, or exactly once more.
    int WarehouseRequests() const { return static_cast<int>(m_warehouse.Requests().size()); }

    // Installing this layer fetches two chunk archives, one per chunk, as the tests below count.
    MadeLayer m_base = ContentMaker::GenerateLayer("base", 1, 2, 2, 3000);
};

TEST_F(InstallPlan, APointerIsCostedWithoutFetchingAndInstalledExactlyOnceAuthorized)
{
    Publish("1.0", {m_base});
    LogCapture log;
    auto spPlan = NewPlan(Pointer());
    ASSERT_NE(nullptr, spPlan);
    // A pointer reference is not matched to an installed product when the plan is made, unlike the
    // playable references in the next test.
    EXPECT_EQ(nullptr, spPlan->GetLibrarianProduct());

    // Not authorized, so the plan stops once costed.
    ASSERT_EQ(CHANGE_STATE_READY_TO_START, RunUntil(*spPlan, {CHANGE_STATE_READY_TO_START})) << m_log.Dump();
    const CChangePlanStatus& rStatus = spPlan->GetStatus();
    // Download is counted in archive bytes and install in extracted content bytes; nothing has
    // moved yet.
    EXPECT_EQ(ArchiveBytes(m_base.vecChunks), rStatus.GetCost().m_uBytesToDownload);
    EXPECT_EQ(ContentBytes(m_base.vecChunks), rStatus.GetCost().m_uBytesToInstall);
    EXPECT_EQ(0u, rStatus.GetProgress().m_uBytesDownloaded.load());
    EXPECT_EQ(0u, rStatus.GetProgress().m_uBytesInstalled.load());
    const auto vecRequests = m_warehouse.Requests();
    // Costing takes two requests: the pointer GET, then a POST. No chunk archive is fetched for
    // it.
    ASSERT_EQ(2u, vecRequests.size());
    EXPECT_EQ("GET", vecRequests[0].strMethod);
    EXPECT_EQ(PointerTarget(), vecRequests[0].strTarget);
    EXPECT_EQ("POST", vecRequests[1].strMethod);
    for (const WarehouseRequestLine& rLine : vecRequests)
        EXPECT_FALSE(rLine.strUserAgent.empty());
    // Extra passes show that an unauthorized plan stays costed and fetches nothing.
    for (int nPass = 0; nPass < 5; ++nPass)
        Pass(*spPlan);
    EXPECT_EQ(CHANGE_STATE_READY_TO_START, spPlan->GetChangeState());
    EXPECT_EQ(0, ChunkFetches());

    spPlan->AuthorizeChangePlan();
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << m_log.Dump();
    // Once finished, progress has reached the cost exactly in both measures.
    EXPECT_EQ(rStatus.GetCost().m_uBytesToDownload, rStatus.GetProgress().m_uBytesDownloaded.load());
    EXPECT_EQ(rStatus.GetCost().m_uBytesToInstall, rStatus.GetProgress().m_uBytesInstalled.load());
    EXPECT_EQ(2, ChunkFetches(2));
    ExpectLayerFiles(LayerDir(m_base), m_base);
    // The "-archives" folder beside the layer, where downloads go, is gone after a successful
    // install.
    EXPECT_FALSE(fs::exists(LayerDir(m_base).native() + "-archives"));
    // Both log lines name the plan by its address.
    EXPECT_TRUE(log.Has("Starting to install for " + AddressText(spPlan.get())));
    EXPECT_TRUE(log.Has("Finishing install for " + AddressText(spPlan.get())));

    // chunks.xml lists every file with its real hash.
    auto spLayer = CLayer::Create(Text(LayerDir(m_base)), K(m_base.strHash));
    // The layer is loaded back from its folder, so the listing checked is the chunks.xml written
    // to disk.
    ASSERT_TRUE(spLayer->LoadLayerDir(false));
    std::map<std::string, std::string> mapListed;
    for (const auto& spChunk : spLayer->GetChunks())
        for (const CChunk::CFile& rFile : spChunk->GetFiles())
            mapListed[rFile.m_strPath.ToStdString()] = rFile.m_strHash.ToStdString();
    std::map<std::string, std::string> mapMade;
    for (const MadeChunk& rChunk : m_base.vecChunks)
        for (const MadeFile& rFile : rChunk.vecFiles)
            mapMade[rFile.strPath] = rFile.strHash;
    // Comparing whole maps also catches listed paths that were never made and made files left out.
    EXPECT_EQ(mapMade, mapListed);

    auto spProduct = InstalledProduct();
    ASSERT_NE(nullptr, spProduct);
    ASSERT_EQ(1u, spProduct->GetReleases().size());
    ASSERT_EQ(1u, spProduct->GetReleases()[0]->GetPlayables().size());
    EXPECT_EQ("main", spProduct->GetReleases()[0]->GetPlayables()[0]->GetName());
}

TEST_F(InstallPlan, InstalledContentFinishesWithoutFetchingAgain)
{
    Publish("1.0", {m_base});
    auto spFirst = Install();
    const std::string strHash = PlayableHash();
    ASSERT_FALSE(strHash.empty());
    const int nRequests = WarehouseRequests();

    // References to one playable are looked up in the installed product, on the first pass.
    const CCWProductRef aPlayableRefs[] = {CCWProductRef::CreatePlayableHash(PRODUCT, K(strHash)),
                                           CCWProductRef::CreatePlayableName(PRODUCT, CQMVersion(), "main")};
    for (const CCWProductRef& rRef : aPlayableRefs)
    {
        auto spPlan = NewPlan(rRef);
        ASSERT_NE(nullptr, spPlan);
        // The product is installed, so a playable reference finds it as soon as the plan is made.
        ASSERT_NE(nullptr, spPlan->GetLibrarianProduct());
        // One pass is enough: the plan finishes without any request or fetch.
        Pass(*spPlan);
        EXPECT_EQ(CHANGE_STATE_FINISHED, spPlan->GetChangeState()) << rRef.ToString().c_str();
    }
    EXPECT_EQ(nRequests, WarehouseRequests());

    // A release is asked of the warehouse; every playable it names is installed.
    auto spRelease = NewPlan(CCWProductRef::CreateRelease(PRODUCT, CQMVersion(CKRString("1.0"))));
    // This plan is not authorized. Stopping at READY_TO_START would end the wait and fail the
    // check, so reaching FINISHED shows that the release needed nothing installed.
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spRelease, {CHANGE_STATE_FINISHED, CHANGE_STATE_READY_TO_START}));
    EXPECT_EQ(nRequests + 1, WarehouseRequests());
    EXPECT_EQ(0u, spRelease->GetStatus().GetCost().m_uBytesToDownload);
    // Still only the two fetches of the first install.
    EXPECT_EQ(2, ChunkFetches(2));

    // The installed product of a playable reference: one release and one playable, copied.
    auto spLibrarianProduct = spFirst->GetLibrarianProduct();
    // For a playable reference the librarian product narrows the installed product to the one
    // release and playable holding that hash.
    auto spInstalled = spLibrarianProduct->GetInstalledProduct(aPlayableRefs[0]);
    ASSERT_NE(nullptr, spInstalled);
    ASSERT_EQ(1u, spInstalled->GetReleases().size());
    ASSERT_EQ(1u, spInstalled->GetReleases()[0]->GetPlayables().size());
    EXPECT_EQ(strHash, spInstalled->GetReleases()[0]->GetPlayables()[0]->GetHash().ToStdString());
    // The playable returned is a separate object from the one in the librarian's own product.
    EXPECT_NE(spLibrarianProduct->GetProduct()->GetReleases()[0]->GetPlayables()[0],
              spInstalled->GetReleases()[0]->GetPlayables()[0]);
    // A release reference with an empty version matches nothing installed.
    EXPECT_EQ(nullptr, spLibrarianProduct->GetInstalledProduct(CCWProductRef::CreateRelease(PRODUCT, CQMVersion())));
}

TEST_F(InstallPlan, AForcedUpdateOfInstalledContentRewritesTheDescriptionOnly)
{
    Publish("1.0", {m_base});
    auto spFirst = Install();
    const CCWProductRef ref = CCWProductRef::CreatePlayableHash(PRODUCT, K(PlayableHash()));
    const int nRequests = WarehouseRequests();
    // The loaded product still knows the playable; only the warehouse's description brings the file back.
    fs::remove(ProductDir() / "product.xml");

    auto spPlan = NewPlan(ref);
    // Forcing makes a plan for installed content ask the warehouse once more and write the
    // description again, with nothing to download.
    spPlan->SetForceUpdate();
    spPlan->AuthorizeChangePlan();
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << m_log.Dump();
    EXPECT_TRUE(fs::exists(ProductDir() / "product.xml"));
    EXPECT_EQ(0u, spPlan->GetStatus().GetCost().m_uBytesToDownload);
    EXPECT_EQ(nRequests + 1, WarehouseRequests());
    EXPECT_EQ(2, ChunkFetches(2));

    // A finished plan stays finished, forced or not.
    spFirst->SetForceUpdate();
    // The pass on the finished plan makes no new request, as the unchanged count below shows.
    Pass(*spFirst);
    EXPECT_EQ(CHANGE_STATE_FINISHED, spFirst->GetChangeState());
    EXPECT_EQ(nRequests + 1, WarehouseRequests());
}

TEST_F(InstallPlan, AnAuthorizedPlanGoesFromItsCostStraightToInstalling)
{
    Publish("1.0", {m_base});
    auto spPlan = NewPlan(Pointer());
    spPlan->AuthorizeChangePlan();
    std::set<ChangeState> setSeen;
    // Each pass records the state it leaves the plan in, so every state the plan passes through
    // between passes is kept.
    WaitFor(
        [&]
        {
            Pass(*spPlan);
            setSeen.insert(spPlan->GetChangeState());
            return spPlan->GetChangeState() == CHANGE_STATE_FINISHED ||
                   spPlan->GetChangeState() == CHANGE_STATE_ERROR;
        },
        std::chrono::seconds(120));
    EXPECT_EQ(CHANGE_STATE_FINISHED, spPlan->GetChangeState());
    // Authorized before costing, the plan never stops to wait at READY_TO_START.
    EXPECT_EQ(0u, setSeen.count(CHANGE_STATE_READY_TO_START));
    // A set holds each state at most once, so this checks that IN_PROGRESS was seen at all.
    EXPECT_EQ(1u, setSeen.count(CHANGE_STATE_IN_PROGRESS));
}

TEST_F(InstallPlan, AnUpdateFetchesOnlyWhatDiffersAndRemovesWhatIsGone)
{
    MadeLayer art = ContentMaker::GenerateLayer("art", 2, 1, 2, 2000);
    Publish("1.0", {m_base, art});
    Install();
    const fs::path pathArtChunks = LayerDir(art) / "chunks.xml";
    // The art list's time is moved an hour back, so a rewrite during the test shows in the
    // timestamp even on a coarse file clock.
    const auto timeOld = fs::last_write_time(pathArtChunks) - std::chrono::hours(1);
    fs::last_write_time(pathArtChunks, timeOld);

    MadeLayer base2;
    base2.strName = "base";
    // The first chunk is kept and one new chunk is added. FinishLayer then gives the layer a new
    // hash, so it installs into a new folder.
    base2.vecChunks = {m_base.vecChunks[0], ContentMaker::GenerateChunk(77, 2, 3000)};
    ContentMaker::FinishLayer(base2);
    Publish("2.0", {base2, art});
    auto spPlan = NewPlan(Pointer());
    ASSERT_EQ(CHANGE_STATE_READY_TO_START, RunUntil(*spPlan, {CHANGE_STATE_READY_TO_START})) << m_log.Dump();
    const CChangeCost& rCost = spPlan->GetStatus().GetCost();
    // Only the new chunk is downloaded and installed; only the dropped chunk's content counts as
    // uninstalled.
    EXPECT_EQ(ArchiveBytes({base2.vecChunks[1]}), rCost.m_uBytesToDownload);
    EXPECT_EQ(ContentBytes({base2.vecChunks[1]}), rCost.m_uBytesToInstall);
    EXPECT_EQ(ContentBytes({m_base.vecChunks[1]}), rCost.m_uBytesToUninstall);

    spPlan->AuthorizeChangePlan();
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << m_log.Dump();
    EXPECT_EQ(rCost.m_uBytesToUninstall, spPlan->GetStatus().GetProgress().m_uBytesUninstalled.load());
    EXPECT_EQ(rCost.m_uBytesToDownload, spPlan->GetStatus().GetProgress().m_uBytesDownloaded.load());
    // Four fetches since the test began. The update added only the chunk the cost named.
    EXPECT_EQ(4, ChunkFetches(4));
    ExpectLayerFiles(LayerDir(base2), base2);
    ExpectLayerFiles(LayerDir(art), art);
    // The folder under the old hash is removed, and the dropped chunk's files do not reach the new
    // folder.
    EXPECT_FALSE(fs::exists(LayerDir(m_base)));
    for (const MadeFile& rFile : m_base.vecChunks[1].vecFiles)
        EXPECT_FALSE(fs::exists(LayerDir(base2) / rFile.strPath)) << rFile.strPath;
    // The layer that did not change has its list written again all the same.
    EXPECT_GT(fs::last_write_time(pathArtChunks), timeOld);
    // The product on disk now has one release, 2.0, in place of 1.0.
    auto spProduct = InstalledProduct();
    ASSERT_NE(nullptr, spProduct);
    ASSERT_EQ(1u, spProduct->GetReleases().size());
    EXPECT_EQ("2.0", spProduct->GetReleases()[0]->GetVersion().ToString().ToStdString());
}

TEST_F(InstallPlan, APlayedLayerBlocksTheInstallUntilItIsLetGo)
{
    Publish("1.0", {m_base});
    auto spFirst = Install();
    MadeLayer base2 = ContentMaker::GenerateLayer("base", 3, 1, 2, 3000);
    Publish("2.0", {base2});
    auto spLibrarianProduct = spFirst->GetLibrarianProduct();
    // Holds PLAY locks on the layers of the installed playable, as a running game would, for as
    // long as the returned set lives.
    auto spPlayLocks = spLibrarianProduct->AcquireLayerLockSet(
        LAYER_LOCK_TYPE_PLAY,
        spLibrarianProduct->GetInstalledProduct(CCWProductRef::CreatePlayableHash(PRODUCT, K(PlayableHash()))));
    ASSERT_NE(nullptr, spPlayLocks);
    ASSERT_TRUE(spPlayLocks->IsLocked());

    auto spPlan = NewPlan(Pointer());
    spPlan->AuthorizeChangePlan();
    // The plan reports both why it is blocked and which lock type blocks it.
    ASSERT_EQ(CHANGE_STATE_BLOCKED, RunUntil(*spPlan, {CHANGE_STATE_BLOCKED}));
    EXPECT_EQ(BLOCKED_BY_LAYER_LOCKS, spPlan->GetStatus().GetBlockedReason());
    EXPECT_EQ(CChangePlanStatus::LockTypeSet {LAYER_LOCK_TYPE_PLAY}, spPlan->GetStatus().GetBlockedByLocks());
    // While the locks are held, further passes neither finish nor fail the plan.
    for (int nPass = 0; nPass < 10; ++nPass)
        Pass(*spPlan);
    EXPECT_NE(CHANGE_STATE_FINISHED, spPlan->GetChangeState());
    EXPECT_NE(CHANGE_STATE_ERROR, spPlan->GetChangeState());
    // No new fetch: the plan blocks before downloading, and the old layer stays whole.
    EXPECT_EQ(2, ChunkFetches(2));
    ExpectLayerFiles(LayerDir(m_base), m_base);

    // Dropping the set releases the locks, and the same plan goes on to finish.
    spPlayLocks.reset();
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << m_log.Dump();
    ExpectLayerFiles(LayerDir(base2), base2);
}

TEST_F(InstallPlan, AResetAfterInstallingBeganInstallsAgain)
{
    Publish("1.0", {m_base});
    auto spPlan = NewPlan(Pointer());
    spPlan->AuthorizeChangePlan();
    ASSERT_EQ(CHANGE_STATE_IN_PROGRESS, RunUntil(*spPlan, {CHANGE_STATE_IN_PROGRESS})) << m_log.Dump();
    // The downloads are under way; the plan starts over.
    ASSERT_TRUE(spPlan->SetStatus(CHANGE_STATE_UNKNOWN));
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << m_log.Dump();
    ExpectLayerFiles(LayerDir(m_base), m_base);
    // Starting over still leaves a complete layer, with its list written.
    EXPECT_TRUE(fs::exists(LayerDir(m_base) / "chunks.xml"));
}

TEST_F(InstallPlan, ASecondPlansWriteLocksPushTheFirstBackUntilTheContentIsThere)
{
    Publish("1.0", {m_base});
    auto spWaiting = NewPlan(Pointer());
    // This plan is costed but not authorized, so it only waits while the other plan installs.
    ASSERT_EQ(CHANGE_STATE_READY_TO_START, RunUntil(*spWaiting, {CHANGE_STATE_READY_TO_START}));
    auto spInstalling = NewPlan(CCWProductRef::CreateRelease(PRODUCT, CQMVersion(CKRString("1.0"))));
    spInstalling->AuthorizeChangePlan();
    std::set<ChangeState> setWaitingSeen;
    WaitFor(
        [&]
        {
            // Both plans are passed in turn each round, so the waiting plan is stepped while the
            // installing one holds its write locks.
            Pass(*spInstalling);
            Pass(*spWaiting);
            setWaitingSeen.insert(spWaiting->GetChangeState());
            return spInstalling->GetChangeState() == CHANGE_STATE_FINISHED ||
                   spInstalling->GetChangeState() == CHANGE_STATE_ERROR;
        },
        std::chrono::seconds(120));
    ASSERT_EQ(CHANGE_STATE_FINISHED, spInstalling->GetChangeState());
    // The waiting plan was seen BLOCKED at least once while the other plan held its locks.
    EXPECT_EQ(1u, setWaitingSeen.count(CHANGE_STATE_BLOCKED));
    // Once the content is there, the waiting plan finishes unauthorized with nothing left to
    // download.
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spWaiting, {CHANGE_STATE_FINISHED}));
    EXPECT_EQ(0u, spWaiting->GetStatus().GetCost().m_uBytesToDownload);
    EXPECT_EQ(2, ChunkFetches(2));
}

TEST_F(InstallPlan, ABadArchiveEndsInErrorAndIsFetchedAgainByTheNextPlan)
{
    const MadeChunk& rChunk = m_base.vecChunks[0];
    const struct
    {
        const char* szName;
        std::string strArchive;
    } aCases[] = {
        {"cut", rChunk.strArchive.substr(0, rChunk.strArchive.size() / 2)},
        {"empty", ""},
        {"other content", ContentMaker::MakeArchive({{"data/other.bin", "other", ""}})},
        {"path leaving the layer", ContentMaker::MakeArchive({{"../escape.bin", "escape", ""}})},
    };
    Publish("1.0", {m_base});
    // The chunk server's copy of the archive is overwritten with each bad body under the chunk's
    // hash.
    const fs::path pathServed = m_nginx.ServedDir() / PRODUCT / rChunk.strHash;
    const fs::path pathArchives = LayerDir(m_base).native() + "-archives";
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szName);
        std::ofstream(pathServed, std::ios::binary | std::ios::trunc) << rCase.strArchive;
        LogCapture log;
        auto spPlan = NewPlan(Pointer());
        spPlan->AuthorizeChangePlan();
        // Waiting for FINISHED also ends on ERROR, which is what this run must reach.
        ASSERT_EQ(CHANGE_STATE_ERROR, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << m_log.Dump();
        EXPECT_TRUE(log.Has("Failed to extract archive for chunk " + rChunk.strHash)) << log.Dump();
        // A bad archive is not kept among the downloads, so the next plan fetches it again.
        EXPECT_FALSE(fs::exists(pathArchives / rChunk.strHash));
        // "../escape.bin" taken from the layer folder would land in the product folder.
        EXPECT_FALSE(fs::exists(ProductDir() / "escape.bin"));
        EXPECT_FALSE(fs::exists(LayerDir(m_base) / "data/other.bin"));
    }
    // The good archives are served again for the last plan.
    ContentMaker::WriteArchives(m_nginx.ServedDir(), PRODUCT, {m_base});
    const int nFetches = ChunkFetches();
    auto spPlan = NewPlan(Pointer());
    spPlan->AuthorizeChangePlan();
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << m_log.Dump();
    ExpectLayerFiles(LayerDir(m_base), m_base);
    // At least one more fetch: the chunk is fetched anew, not reused from a failed attempt.
    EXPECT_LE(nFetches + 1, ChunkFetches(nFetches + 1));
}

TEST_F(InstallPlan, AFolderThatIsAFileEndsInErrorAndKeepsTheDescriptionWhole)
{
    Publish("1.0", {m_base});
    // The layer's own folder.
    fs::create_directories(ProductDir());
    // A plain file takes the path the new layer's folder needs.
    std::ofstream(LayerDir(m_base)) << "in the way";
    auto spFresh = NewPlan(Pointer());
    spFresh->AuthorizeChangePlan();
    EXPECT_EQ(CHANGE_STATE_ERROR, RunUntil(*spFresh, {CHANGE_STATE_FINISHED})) << m_log.Dump();
    // The plan fails without removing or overwriting the file in its way.
    EXPECT_EQ("in the way", TempDir::ReadFile(LayerDir(m_base)));
    spFresh.reset();
    // The file is removed so that the next install can use the path.
    fs::remove(LayerDir(m_base));

    // The folder an update downloads into.
    Install();
    MadeLayer base2 = ContentMaker::GenerateLayer("base", 3, 1, 2, 3000);
    Publish("2.0", {base2});
    const fs::path pathArchives = LayerDir(base2).native() + "-archives";
    // Here a plain file takes the archives folder's path of the update.
    std::ofstream(pathArchives) << "in the way";
    auto spUpdate = NewPlan(Pointer());
    spUpdate->AuthorizeChangePlan();
    EXPECT_EQ(CHANGE_STATE_ERROR, RunUntil(*spUpdate, {CHANGE_STATE_FINISHED})) << m_log.Dump();
    EXPECT_EQ("in the way", TempDir::ReadFile(pathArchives));
    // The installed product still loads, so its description was left whole.
    EXPECT_NE(nullptr, InstalledProduct());
}

// A layer whose hash is not the hash of its chunks ends the install in ERROR, and the files
// extracted for it are not left behind as a layer folder of either hash; an installed layer that
// has the hash its files make stays as it was.
TEST_F(InstallPlan, ALayerWhoseHashDoesNotMatchItsChunksEndsInErrorAndLeavesNoLayerFolder)
{
    // A copy of the layer with its chunks unchanged but a hash they do not make.
    MadeLayer lied = m_base;
    lied.strHash = std::string(64, 'b');
    const std::string strLine =
        "Layer '" + lied.strHash + "' hashes to '" + m_base.strHash + "': its files don't match it.";
    // The first round runs with nothing installed; the second runs over the layer installed under
    // its real hash.
    for (const char* szVersion : {"1.0", "2.0"})
    {
        SCOPED_TRACE(szVersion);
        Publish(szVersion, {lied});
        LogCapture log;
        auto spPlan = NewPlan(Pointer());
        spPlan->AuthorizeChangePlan();
        EXPECT_EQ(CHANGE_STATE_ERROR, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << log.Dump();
        EXPECT_TRUE(log.Has(strLine)) << log.Dump();
        // No folder for the claimed hash is left behind.
        EXPECT_FALSE(fs::exists(LayerDir(lied)));
        if (std::string(szVersion) == "1.0")
        {
            // Nor a folder for the hash the files make.
            EXPECT_FALSE(fs::exists(LayerDir(m_base)));
            // Then the layer is installed under its real hash, which the next try must not touch.
            Publish("1.0", {m_base});
            ASSERT_NE(nullptr, Install());
        }
        else
            ExpectLayerFiles(LayerDir(m_base), m_base);
    }
}

// The warehouse may leave a chunk's size out; the chunk is installed and listed with the sizes
// its files really have.
TEST_F(InstallPlan, AChunkDescribedWithoutASizeIsListedWithItsRealSize)
{
    MadeLayer described = m_base;
    // A zero size for the first chunk is the description without a size. The layer's hash is not
    // recomputed, so it installs into m_base's folder.
    described.vecChunks[0].uSize = 0;
    Publish("1.0", {described});
    ASSERT_NE(nullptr, Install());
    ExpectLayerFiles(LayerDir(m_base), m_base);
    auto spLayer = CLayer::Create(Text(LayerDir(m_base)), K(m_base.strHash));
    ASSERT_TRUE(spLayer->LoadLayerDir(false));
    std::map<std::string, std::uint64_t> mapListed;
    for (const auto& spChunk : spLayer->GetChunks())
        mapListed[spChunk->GetHash().ToStdString()] = spChunk->GetSize();
    // A hash missing from the listing reads as 0 through operator[], and that fails against the
    // real size.
    for (const MadeChunk& rChunk : m_base.vecChunks)
        EXPECT_EQ(rChunk.uSize, mapListed[rChunk.strHash]);
}

// What the warehouse or its chunk servers refuse ends the plan in ERROR after the client's
// attempts; a new plan asks again and finishes once they answer.
TEST_F(InstallPlan, WhatTheWarehouseRefusesEndsInErrorAndANewPlanAsksAgain)
{
    const struct
    {
        const char* szName;
        std::string strTarget;
        WarehouseRoute route;
        int nChunkFetches;
    } aCases[] = {
        {"pointer not found", PointerTarget(), {404, "missing"}, 0},
        {"chunk servers without https", "/ssl-download-locations",
         {200, "http://127.0.0.1:" + std::to_string(m_warehouse.Port()) + "\n"}, 0},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szName);
        Publish("1.0", {m_base});
        m_warehouse.SetRoute(rCase.strTarget, rCase.route);
        const int nAsked = m_warehouse.CountRequests(rCase.strTarget);
        auto spPlan = NewPlan(Pointer());
        spPlan->AuthorizeChangePlan();
        EXPECT_EQ(CHANGE_STATE_ERROR, RunUntil(*spPlan, {CHANGE_STATE_FINISHED}));
        // At least one request reached the failing target before the plan gave up.
        EXPECT_LT(nAsked, m_warehouse.CountRequests(rCase.strTarget));
        EXPECT_EQ(rCase.nChunkFetches, ChunkFetches(rCase.nChunkFetches));
    }
    // Chunk servers are pointed back at nginx over https with a valid certificate.
    m_warehouse.SetRoute("/ssl-download-locations", {200, m_nginx.URL(TestCerts::CERT_VALID) + "\n"});
    Publish("1.0", {m_base});
    const int nAsked = m_warehouse.CountRequests(PointerTarget());
    ASSERT_NE(nullptr, Install());
    // The new plan asks for the pointer exactly once.
    EXPECT_EQ(nAsked + 1, m_warehouse.CountRequests(PointerTarget()));
    ExpectLayerFiles(LayerDir(m_base), m_base);
}

// Through an authenticating proxy the plan shows what the proxy asks for, and a refused
// password never leaves the plan.
TEST_F(InstallPlan, AProxyThatAsksForCredentialsBlocksThePlanUntilItGetsGoodOnes)
{
    Publish("1.0", {m_base});
    SquidPeer squid(m_dir.Path() / "squid", {m_warehouse.Port()});
    ASSERT_TRUE(squid.Start()) << squid.Error();
    // Sets http_proxy for this test's plan and unsets it when the scope ends, so later tests do
    // not go through the proxy.
    const struct ProxyVariable
    {
        explicit ProxyVariable(const std::string& strURL) { ::setenv("http_proxy", strURL.c_str(), 1); }
        ~ProxyVariable() { ::unsetenv("http_proxy"); }
    } proxy(squid.URL());
    auto spPlan = NewPlan(Pointer());
    const CChangePlanStatus& rStatus = spPlan->GetStatus();
    // With no credentials given, the plan blocks on the proxy and names its host and realm. No
    // credentials are reported as refused yet.
    ASSERT_EQ(CHANGE_STATE_BLOCKED, RunUntil(*spPlan, {CHANGE_STATE_BLOCKED})) << m_log.Dump();
    EXPECT_EQ(BLOCKED_BY_PROXY_AUTH, rStatus.GetBlockedReason());
    EXPECT_EQ(squid.URL(), rStatus.GetProxyHost().ToStdString());
    EXPECT_EQ(SquidPeer::REALM, rStatus.GetProxyRealm().ToStdString());
    EXPECT_TRUE(rStatus.GetInvalidProxyCredentials().GetUsername().empty());

    const std::string strWrong = "not the password";
    // After the wrong password is given, the wait ends when the status reports this user's
    // credentials as refused.
    ASSERT_TRUE(spPlan->SetProxyCredentials(CProxyCredentials(SquidPeer::USER, CKRString(strWrong))));
    ASSERT_TRUE(WaitFor(
        [&]
        {
            Pass(*spPlan);
            return rStatus.GetInvalidProxyCredentials().GetUsername() == SquidPeer::USER;
        },
        std::chrono::seconds(60)))
        << m_log.Dump();
    EXPECT_EQ(CHANGE_STATE_BLOCKED, rStatus.GetState());
    EXPECT_EQ(BLOCKED_BY_PROXY_AUTH, rStatus.GetBlockedReason());
    CJSONObject objJSON;
    ASSERT_TRUE(rStatus.ToJSON(objJSON));
    std::string strJSON;
    CJSONWriter::Write(objJSON, strJSON);
    // The status JSON names the refused user but never carries the refused password.
    EXPECT_EQ(std::string::npos, strJSON.find(strWrong)) << strJSON;
    EXPECT_NE(std::string::npos, strJSON.find(SquidPeer::USER)) << strJSON;

    ASSERT_TRUE(spPlan->SetProxyCredentials(CProxyCredentials(SquidPeer::USER, SquidPeer::PASSWORD)));
    // With good credentials the plan gets through and is costed.
    EXPECT_EQ(CHANGE_STATE_READY_TO_START, RunUntil(*spPlan, {CHANGE_STATE_READY_TO_START})) << m_log.Dump();
    // Only one pointer request reached the warehouse, so the attempts the proxy refused never got
    // there.
    EXPECT_EQ(1, m_warehouse.CountRequests(PointerTarget()));
}

} // namespace
