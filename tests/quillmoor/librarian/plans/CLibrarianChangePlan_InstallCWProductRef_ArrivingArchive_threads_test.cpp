// A large archive under the install plan, served by the test warehouse slowly enough that the plan
// unpacks it while it arrives: the files come before the archive is whole, and what the plan logs,
// counts and leaves on disk is what unpacking the finished archive gives, also when the arriving
// archive is cut, or the plan is let go half way.

#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallCWProductRef.h"
#include "quillmoor/librarian/helpers/CChangePlanChunkInstall.h"
#include "quillmoor/model/CChangeProgress.h"
#include "quillmoor/services/CQuillmoorToolkit.h"

#include "InstallBench.h"
#include "PlanTestTools.h"

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ArrivingArchive : public InstallBench
{
protected:
    void SetUp() override
    {
        // A stalled body is abandoned after three seconds instead of a minute.
        m_objSettings.objCWClient.nLowSpeedLimit = 1024;
        m_objSettings.objCWClient.nLowSpeedTimeSeconds = 3;
        InstallBench::SetUp();
        if (HasFatalFailure())
            return;
        ServeChunksFromTestWarehouse();
        ASSERT_GE(Chunk().strArchive.size(), CChangePlanChunkInstall::ARRIVING_EXTRACTION_MIN_BYTES);
    }
    const MadeChunk& Chunk() const { return m_large.vecChunks[0]; }
    std::string ArchiveTarget() const { return "/" + std::string(PRODUCT) + "/" + Chunk().strHash; }
    fs::path ArchiveFile() const { return LayerDir(m_large).native() + "-archives/" + Chunk().strHash; }
    // The archive at a rate that makes its download last about a second.
    WarehouseRoute Slow() const
    {
        WarehouseRoute route {200, Chunk().strArchive};
        route.nRate = static_cast<long long>(Chunk().strArchive.size());
        return route;
    }
    // A file of the chunk is whole in the layer folder while the archive is not yet whole on disk.
    bool FileBeforeArchive() const
    {
        const MadeFile& rFirst = Chunk().vecFiles[0];
        std::error_code ec;
        const auto uFile = fs::file_size(LayerDir(m_large) / rFirst.strPath, ec);
        if (ec || uFile != rFirst.strContent.size())
            return false;
        const auto uArchive = fs::file_size(ArchiveFile(), ec);
        return !ec && uArchive < Chunk().strArchive.size();
    }
    std::shared_ptr<CLibrarianChangePlan_InstallCWProductRef> StartInstall()
    {
        auto spPlan = CLibrarianChangePlan_InstallCWProductRef::Create(m_spLibrarian.get(), "127.0.0.1",
                                                                       m_warehouse.Port(), Pointer());
        EXPECT_NE(nullptr, spPlan);
        if (spPlan)
            spPlan->AuthorizeChangePlan();
        return spPlan;
    }
    // An install whose first answer stalls after three quarters of the archive, passed until a file
    // of it is unpacked while the archive is still short; null when that never comes.
    std::shared_ptr<CLibrarianChangePlan_InstallCWProductRef> StartStalledInstall(const LogCapture& rLog)
    {
        Publish("1.0", {m_large});
        WarehouseRoute route = Slow();
        route.nStallAfter = static_cast<long long>(Chunk().strArchive.size() * 3 / 4);
        route.nStallMs = 60000;
        route.nFaultyTimes = 1;
        m_spChunks->SetRoute(ArchiveTarget(), route);
        auto spPlan = StartInstall();
        const bool bUnpacked = spPlan && WaitFor(
                                             [&] {
                                                 Pass(*spPlan);
                                                 return FileBeforeArchive();
                                             },
                                             std::chrono::seconds(60));
        EXPECT_TRUE(bUnpacked) << rLog.Dump();
        return bUnpacked ? spPlan : nullptr;
    }
    void ExpectInstalled(const CLibrarianChangePlan& rPlan) const
    {
        ExpectLayerFiles(LayerDir(m_large), m_large);
        EXPECT_EQ(Chunk().vecFiles.size() + 1, Listing(LayerDir(m_large)).size()) << "the files and chunks.xml";
        // Each byte counted once, whatever was tried before.
        EXPECT_EQ(ContentBytes(m_large.vecChunks), rPlan.GetStatus().GetProgress().m_uBytesInstalled.load());
    }
    // The texts of the lines logged, every hash, number and address made alike, so that installs of
    // other content compare.
    static std::vector<std::string> Shapes(const LogCapture& rLog)
    {
        static const std::regex HEX("[0-9a-fA-Fx]{6,}");
        static const std::regex NUMBER("[0-9]+");
        std::vector<std::string> vecShapes;
        for (const std::string& strText : rLog.Texts())
            vecShapes.push_back(std::regex_replace(std::regex_replace(strText, HEX, "#"), NUMBER, "#"));
        std::sort(vecShapes.begin(), vecShapes.end());
        return vecShapes;
    }

    // Three files of 7 MiB, which deflate to half: an archive above the least one unpacked as it arrives.
    MadeLayer m_large = ContentMaker::GenerateLayer("large", 5, 1, 3, 7 * 1024 * 1024);
};

// Unpacked as it arrives, the archive gives the files and the log of the same install of small files,
// which is unpacked once whole.
TEST_F(ArrivingArchive, UnpackedWhileArrivingAndLoggedAsWhenUnpackedWhole)
{
    const MadeLayer small = ContentMaker::GenerateLayer("large", 6, 1, 3, 3000);
    Publish("1.0", {small});
    // Its lines come once a process, with the first install: not to be counted for either.
    (void)CQuillmoorToolkit::GetSystemContentLocator();
    LogCapture logSmall;
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunPointerInstall()) << logSmall.Dump();
    const std::vector<std::string> vecSmallShapes = Shapes(logSmall);

    // Another product folder, so that the large install is a first install too.
    m_spLibrarian.reset();
    fs::remove_all(ContentDir());
    fs::create_directories(ContentDir());
    m_spLibrarian = CContentLibrarian::Create(CContentLocator(Text(ContentDir())), m_objSettings);
    ASSERT_NE(nullptr, m_spLibrarian);
    Publish("1.0", {m_large});
    m_spChunks->SetRoute(ArchiveTarget(), Slow());
    LogCapture log;
    {
        auto spPlan = StartInstall();
        ASSERT_NE(nullptr, spPlan);
        bool bFileBeforeArchive = false;
        WaitFor(
            [&] {
                Pass(*spPlan);
                bFileBeforeArchive = bFileBeforeArchive || FileBeforeArchive();
                return spPlan->GetChangeState() == CHANGE_STATE_FINISHED ||
                       spPlan->GetChangeState() == CHANGE_STATE_ERROR;
            },
            std::chrono::seconds(120));
        ASSERT_EQ(CHANGE_STATE_FINISHED, spPlan->GetChangeState()) << log.Dump();
        EXPECT_TRUE(bFileBeforeArchive) << "a file was whole before its archive";
        ExpectInstalled(*spPlan);
    }
    EXPECT_EQ(1, m_spChunks->CountRequests(ArchiveTarget()));
    EXPECT_EQ(vecSmallShapes, Shapes(log)) << log.Dump() << "\n---\n" << logSmall.Dump();
}

// The attempt stalls once a file is out of the arriving archive and is cut: what was unpacked goes,
// and the attempt after it, whole, installs with no word of the try.
TEST_F(ArrivingArchive, AttemptCutAfterFilesWereUnpackedIsRetriedAndInstalls)
{
    LogCapture log;
    auto spPlan = StartStalledInstall(log);
    ASSERT_NE(nullptr, spPlan);
    // Files of the try are whole, but it is not kept yet: the progress shows none of them, so it
    // never goes back when the try is given up.
    EXPECT_EQ(0u, spPlan->GetStatus().GetProgress().m_uBytesInstalled.load());
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << log.Dump();
    ExpectInstalled(*spPlan);
    EXPECT_EQ(2, m_spChunks->CountRequests(ArchiveTarget()));
    EXPECT_TRUE(log.HasSubstring("CURL: Error 28 performing request: ")) << log.Dump();
    for (const char* szTry :
         {"Removing the files written", "Failed to extract", "Refused path", "decompressor", "Can't read"})
        EXPECT_FALSE(log.HasSubstring(szTry)) << szTry << "\n" << log.Dump();
}

// A plan let go while it unpacks the arriving archive leaves no file of it and no thread behind:
// letting it go returns, and the next plan installs.
TEST_F(ArrivingArchive, PlanLetGoWhileUnpackingLeavesNoFileOfTheArchive)
{
    LogCapture log;
    ASSERT_NE(nullptr, StartStalledInstall(log));
    for (const MadeFile& rFile : Chunk().vecFiles)
        EXPECT_FALSE(fs::exists(LayerDir(m_large) / rFile.strPath)) << rFile.strPath;
    EXPECT_TRUE(Listing(LayerDir(m_large)).empty());
    EXPECT_FALSE(log.HasSubstring("Removing the files written")) << log.Dump();

    m_spChunks->SetRoute(ArchiveTarget(), Slow());
    auto spPlan = StartInstall();
    ASSERT_NE(nullptr, spPlan);
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << log.Dump();
    ExpectInstalled(*spPlan);
}

} // namespace
