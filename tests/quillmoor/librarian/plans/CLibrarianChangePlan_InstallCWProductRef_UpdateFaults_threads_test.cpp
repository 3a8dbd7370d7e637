// An update that takes the installed layer over under a new hash, with one of its downloads
// failing: a chunk the server does not have, an archive cut part way on every attempt, or a disk
// that fills while the archives come. The plan ends in ERROR with the installed release as it
// was, its description byte for byte, its files, and what the librarian holds in memory, so the
// release still plays; no partial archive is left; and the same update finishes once the fault
// is gone.

#include "quillmoor/librarian/CChangePetitionKinds.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallCWProductRef.h"
#include "quillmoor/protocol/CCWConnectData.h"

#include "InstallBench.h"
#include "PlanTestTools.h"
#include "support/DiskFullAfter.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

enum class Fault
{
    NOT_FOUND,
    CUT_ARCHIVE,
    DISK_FULL,
};

struct UpdateFaultCase
{
    const char* szName;
    Fault eFault;
    // A part of the line the fault leaves in the log.
    const char* szLog;
};

const UpdateFaultCase UPDATE_FAULT_CASES[] = {
    {"ChunkNotFound", Fault::NOT_FOUND, "Got response 404 when requesting: "},
    {"ArchiveCutOnEveryAttempt", Fault::CUT_ARCHIVE, " performing request: "},
    {"DiskFullWhileDownloading", Fault::DISK_FULL, "Unable to write a download: No space left on device"},
};

void PrintTo(const UpdateFaultCase& rCase, std::ostream* pOut)
{
    *pOut << rCase.szName;
}

class UpdateFaults : public InstallBench, public ::testing::WithParamInterface<UpdateFaultCase>
{
protected:
    // The new "base" keeps one chunk and brings two: the installed layer gets a new hash.
    static MadeLayer Update(const MadeLayer& rBase)
    {
        MadeLayer layer;
        layer.strName = rBase.strName;
        layer.vecChunks = {rBase.vecChunks[0], ContentMaker::GenerateChunk(71, 2, 3000),
                           ContentMaker::GenerateChunk(72, 2, 3000)};
        ContentMaker::FinishLayer(layer);
        return layer;
    }
    static std::string ArchivePath(const MadeChunk& rChunk) { return "/" + std::string(PRODUCT) + "/" + rChunk.strHash; }
    // The update's downloads go beside the folder the layer will have.
    fs::path ArchivesDir() const { return LayerDir(m_base2).native() + "-archives"; }

    // A play petition for the release reaches IN_PROGRESS; once forgotten its plan is dropped.
    void ExpectPlayable(const std::string& strVersion)
    {
        const CCWProductRef ref =
            CCWProductRef::CreatePlayableHash(PRODUCT, K(ContentMaker::PlayableHash(PRODUCT, strVersion)));
        const CCWConnectData objConnect("127.0.0.1", m_warehouse.Port(), CProxyCredentials());
        std::int32_t nToken = -1;
        ASSERT_TRUE(m_spLibrarian->PetitionPlayCWProductRef(&nToken, ref, objConnect));
        CChangePlanStatus objStatus;
        WaitFor(
            [&]
            {
                EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
                EXPECT_TRUE(m_spLibrarian->GatewayThreadUpdate());
                EXPECT_TRUE(m_spLibrarian->RequestPetitionStatus(nToken, &objStatus));
                return objStatus.GetState() == CHANGE_STATE_IN_PROGRESS || objStatus.GetState() == CHANGE_STATE_ERROR;
            },
            std::chrono::seconds(120));
        EXPECT_EQ(CHANGE_STATE_IN_PROGRESS, objStatus.GetState()) << m_log.Dump();
        EXPECT_EQ(NOT_BLOCKED, objStatus.GetBlockedReason());
        EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(nToken));
        EXPECT_TRUE(WaitFor(
            [&]
            {
                EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
                EXPECT_TRUE(m_spLibrarian->GatewayThreadUpdate());
                return m_spLibrarian->GetChangePlans(CHANGE_PLAN_TYPE_PLAY).empty();
            },
            std::chrono::seconds(120)));
    }

    MadeLayer m_base = ContentMaker::GenerateLayer("base", 1, 2, 2, 3000);
    MadeLayer m_base2 = Update(m_base);
};

TEST_P(UpdateFaults, EndInErrorWithTheInstalledReleaseWholeAndPlayableThenFinishOnceTheFaultIsGone)
{
    const UpdateFaultCase& rCase = GetParam();
    ServeChunksFromTestWarehouse();
    if (HasFatalFailure())
        return;
    Publish("1.0", {m_base});
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunPointerInstall()) << m_log.Dump();
    const std::string strProductFile = TempDir::ReadFile(ProductDir() / "product.xml");
    ASSERT_FALSE(strProductFile.empty());
    const std::map<std::string, std::string> mapInstalled = Listing(LayerDir(m_base));
    ASSERT_EQ(1u + 4u, mapInstalled.size()) << "chunks.xml and the four files";

    Publish("2.0", {m_base2});
    const MadeChunk& rFaulty = m_base2.vecChunks[2];
    std::optional<CDiskFullAfter> optDiskFull;
    switch (rCase.eFault)
    {
    case Fault::NOT_FOUND:
        m_spChunks->SetRoute(ArchivePath(rFaulty), {404, "missing\n"});
        break;
    case Fault::CUT_ARCHIVE:
    {
        WarehouseRoute route {200, rFaulty.strArchive};
        route.nCutAfter = static_cast<long long>(rFaulty.strArchive.size() / 2);
        m_spChunks->SetRoute(ArchivePath(rFaulty), route);
        break;
    }
    case Fault::DISK_FULL:
        // Room for every new archive but one byte, whichever comes last.
        optDiskFull.emplace(ArchiveBytes({m_base2.vecChunks.begin() + 1, m_base2.vecChunks.end()}) - 1);
        break;
    }
    LogCapture log;
    auto spPlan = CLibrarianChangePlan_InstallCWProductRef::Create(m_spLibrarian.get(), "127.0.0.1",
                                                                   m_warehouse.Port(), Pointer());
    ASSERT_NE(nullptr, spPlan);
    spPlan->AuthorizeChangePlan();
    ASSERT_EQ(CHANGE_STATE_ERROR, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << log.Dump();
    optDiskFull.reset();
    EXPECT_TRUE(log.HasSubstring(rCase.szLog)) << log.Dump();

    // The installed release is as it was, on disk and for the next plan.
    EXPECT_EQ(strProductFile, TempDir::ReadFile(ProductDir() / "product.xml"));
    EXPECT_EQ(mapInstalled, Listing(LayerDir(m_base)));
    EXPECT_FALSE(fs::exists(LayerDir(m_base2)));
    // What came whole may stay for the next attempt; nothing cut short does.
    for (const auto& rEntry : Listing(ArchivesDir()))
    {
        const auto it = std::find_if(m_base2.vecChunks.begin(), m_base2.vecChunks.end(),
                                     [&](const MadeChunk& rChunk) { return rChunk.strHash == rEntry.first; });
        ASSERT_NE(m_base2.vecChunks.end(), it) << rEntry.first;
        EXPECT_EQ(it->strArchive, rEntry.second) << rEntry.first << " is a partial archive";
    }
    // The release plays even while the failed plan is still there for its clients to read.
    ExpectPlayable("1.0");
    spPlan.reset();

    // The fault is gone: the same update finishes.
    m_spChunks->SetRoute(ArchivePath(rFaulty), {200, rFaulty.strArchive});
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunPointerInstall()) << m_log.Dump();
    ExpectLayerFiles(LayerDir(m_base2), m_base2);
    EXPECT_FALSE(fs::exists(LayerDir(m_base)));
    EXPECT_FALSE(fs::exists(ArchivesDir()));
    EXPECT_NE(strProductFile, TempDir::ReadFile(ProductDir() / "product.xml"));
    ExpectPlayable("2.0");
}

INSTANTIATE_TEST_SUITE_P(ThroughThePlan, UpdateFaults, ::testing::ValuesIn(UPDATE_FAULT_CASES),
                         [](const ::testing::TestParamInfo<UpdateFaultCase>& rInfo) { return rInfo.param.szName; });

} // namespace
