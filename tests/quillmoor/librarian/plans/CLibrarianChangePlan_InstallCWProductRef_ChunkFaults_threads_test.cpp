// A faulty HTTPS chunk server under the install plan: the test warehouse serves the archives with
// a valid certificate and fails, cuts, stalls, redirects or serves other bytes than the layers
// document announces. An update from an installed release either finishes once the server
// recovers, or ends in ERROR with the installed release as it was on disk; a fault the plan
// gave up on never stops the next plan from installing once the server answers well. The faults
// of the stream come again for an archive large enough to be unpacked while it arrives, with the
// same ends and lines.

#include "quillmoor/librarian/helpers/CChangePlanChunkInstall.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallCWProductRef.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/librarian/warehouse/CHttpConnection.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"

#include "InstallBench.h"
#include "PlanTestTools.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the chunk server answers for the faulty archive, and the layers document's text changed
// from strFrom to strTo (nothing when strFrom is empty).
struct Served
{
    WarehouseRoute route;
    std::string strFrom;
    std::string strTo;
};
// Where a fault may try to reach: a folder outside the content, and another server holding the archive.
struct Elsewhere
{
    fs::path pathOutside;
    std::string strServerURL;
};
using MakeFault = Served (*)(const MadeChunk& rChunk, const Elsewhere& rElsewhere);

struct FaultCase
{
    const char* szName;
    MakeFault pMake;
    // FINISHED: within the plan's own attempts. ERROR: the next plan finishes once the server recovers.
    ChangeState eEnd;
    // A line the fault leaves in the log (a part of its text).
    const char* szLog;
    // Requests for the archive until the plan ended (0: as many as the plan's attempts make).
    int nRequests;
    // The files the archive wrote are gone again.
    bool bWrittenRemoved;
};

Served Whole(const MadeChunk& rChunk)
{
    return {{200, rChunk.strArchive}, "", ""};
}

// The whole length announced, the connection closed after half the archive, for the first nTimes
// requests (0: every one).
Served CutHalfWay(const MadeChunk& rChunk, int nTimes)
{
    Served served = Whole(rChunk);
    served.route.nCutAfter = static_cast<long long>(rChunk.strArchive.size() / 2);
    served.route.nFaultyTimes = nTimes;
    return served;
}

// The chunk's attributes as the layers document writes them, with the sizes given.
std::string Announced(const MadeChunk& rChunk, std::uint64_t uSize, std::size_t nArchiveSize)
{
    return "hash=\"" + rChunk.strHash + "\" size=\"" + std::to_string(uSize) + "\" archive-size=\"" +
           std::to_string(nArchiveSize) + "\"";
}
std::string Announced(const MadeChunk& rChunk)
{
    return Announced(rChunk, rChunk.uSize, rChunk.strArchive.size());
}

// Another archive in place of the chunk's, announced with its own size so that it is downloaded whole.
Served OtherArchive(const MadeChunk& rChunk, const std::vector<MadeFile>& vecFiles)
{
    const std::string strArchive = ContentMaker::MakeArchive(vecFiles);
    return {{200, strArchive}, Announced(rChunk), Announced(rChunk, rChunk.uSize, strArchive.size())};
}

const FaultCase FAULT_CASES[] = {
    {"ServerErrorThenSuccess",
     [](const MadeChunk& rChunk, const Elsewhere&) {
         Served served = Whole(rChunk);
         served.route.nFailTimes = 3;
         return served;
     },
     CHANGE_STATE_FINISHED, "Got response 500 when requesting: ", 4, false},
    {"NotFoundThroughout",
     [](const MadeChunk&, const Elsewhere&) {
         return Served {{404, "missing\n"}, "", ""};
     },
     CHANGE_STATE_ERROR, "Got response 404 when requesting: ", 0, true},
    {"ConnectionCutPartWayThenWhole", [](const MadeChunk& rChunk, const Elsewhere&) { return CutHalfWay(rChunk, 2); },
     CHANGE_STATE_FINISHED, " performing request: ", 3, false},
    {"ConnectionCutPartWayThroughout", [](const MadeChunk& rChunk, const Elsewhere&) { return CutHalfWay(rChunk, 0); },
     CHANGE_STATE_ERROR, " performing request: ", 0, true},
    {"TruncatedArchiveServedAsWhole",
     [](const MadeChunk& rChunk, const Elsewhere&) {
         return Served {{200, rChunk.strArchive.substr(0, rChunk.strArchive.size() / 2)}, "", ""};
     },
     CHANGE_STATE_ERROR, "Failed to extract archive for chunk ", 1, false},
    {"BodyStallingPartWayThenWhole",
     [](const MadeChunk& rChunk, const Elsewhere&) {
         Served served = Whole(rChunk);
         served.route.nStallAfter = static_cast<long long>(rChunk.strArchive.size() / 2);
         served.route.nStallMs = 60000;
         served.route.nFaultyTimes = 1;
         return served;
     },
     CHANGE_STATE_FINISHED, "CURL: Error 28 performing request: ", 2, false},
    {"ArchiveHoldingOtherFiles",
     [](const MadeChunk& rChunk, const Elsewhere&) {
         return OtherArchive(rChunk, {{"data/other.bin", std::string(3000, 'o'), ""}});
     },
     CHANGE_STATE_ERROR, ": the expected chunk does not list it", 1, true},
    {"ArchiveHoldingOtherBytes",
     [](const MadeChunk& rChunk, const Elsewhere&) {
         std::vector<MadeFile> vecFiles = rChunk.vecFiles;
         vecFiles.back().strContent[0] ^= 0x55;
         return OtherArchive(rChunk, vecFiles);
     },
     CHANGE_STATE_ERROR, " gives chunk hash ", 1, true},
    {"ArchivePathClimbingOutOfTheLayer",
     [](const MadeChunk& rChunk, const Elsewhere&) {
         std::vector<MadeFile> vecFiles = rChunk.vecFiles;
         vecFiles.push_back({"../../escaped.bin", "escaped", ""});
         return OtherArchive(rChunk, vecFiles);
     },
     CHANGE_STATE_ERROR, "it must stay inside the layer folder", 1, true},
    {"ArchivePathAbsolute",
     [](const MadeChunk& rChunk, const Elsewhere& rElsewhere) {
         std::vector<MadeFile> vecFiles = rChunk.vecFiles;
         vecFiles.push_back({(rElsewhere.pathOutside / "absolute.bin").generic_string(), "absolute", ""});
         return OtherArchive(rChunk, vecFiles);
     },
     CHANGE_STATE_ERROR, "it must stay inside the layer folder", 1, true},
    {"ManifestAnnouncingAnotherChunkSize",
     [](const MadeChunk& rChunk, const Elsewhere&) {
         Served served = Whole(rChunk);
         served.strFrom = Announced(rChunk);
         served.strTo = Announced(rChunk, rChunk.uSize + 1, rChunk.strArchive.size());
         return served;
     },
     CHANGE_STATE_ERROR, " bytes, expected ", 1, true},
    {"ManifestAnnouncingASmallerArchive",
     [](const MadeChunk& rChunk, const Elsewhere&) {
         Served served = Whole(rChunk);
         served.strFrom = Announced(rChunk);
         served.strTo = Announced(rChunk, rChunk.uSize, rChunk.strArchive.size() - 100);
         return served;
     },
     CHANGE_STATE_ERROR, "Response body passed its limit of ", 0, true},
    {"ArchiveServedLargerThanAnnounced",
     [](const MadeChunk& rChunk, const Elsewhere&) {
         return Served {{200, rChunk.strArchive + std::string(64 * 1024, 'x')}, "", ""};
     },
     CHANGE_STATE_ERROR, "Response body passed its limit of ", 0, true},
    {"RedirectToAnotherServer",
     [](const MadeChunk&, const Elsewhere& rElsewhere) {
         Served served {{302, "moved\n"}, "", ""};
         served.route.strLocation = rElsewhere.strServerURL;
         return served;
     },
     CHANGE_STATE_ERROR, "Got response 302 when requesting: ", 0, true},
};

void PrintTo(const FaultCase& rCase, std::ostream* pOut)
{
    *pOut << rCase.szName;
}

class ChunkFaults : public InstallBench, public ::testing::WithParamInterface<FaultCase>
{
protected:
    void SetUp() override
    {
        // A stalled body is abandoned after two seconds instead of a minute.
        m_objSettings.objCWClient.nLowSpeedLimit = 1024;
        m_objSettings.objCWClient.nLowSpeedTimeSeconds = 2;
        InstallBench::SetUp();
        if (HasFatalFailure())
            return;
        ServeChunksFromTestWarehouse();
    }
    // Every file below the content folder, the new layer's folder and its archives left out.
    std::map<std::string, std::string> InstalledFiles(const MadeLayer& rNew) const
    {
        std::map<std::string, std::string> mapFiles = Listing(m_dir.Path());
        const std::string strNewLayer = fs::relative(LayerDir(rNew), m_dir.Path()).generic_string();
        std::erase_if(mapFiles, [&](const auto& rEntry) { return rEntry.first.rfind(strNewLayer, 0) == 0; });
        // The peers' own folders change as they serve.
        std::erase_if(mapFiles, [](const auto& rEntry) { return rEntry.first.rfind("nginx/", 0) == 0; });
        return mapFiles;
    }
    static std::string ArchivePath(const MadeChunk& rChunk)
    {
        return "/" + std::string(PRODUCT) + "/" + rChunk.strHash;
    }
    void EndsInFinishedOrInErrorWithTheInstalledReleaseUntouched(const FaultCase& rCase);

    MadeLayer m_base = ContentMaker::GenerateLayer("base", 1, 2, 2, 3000);
    MadeLayer m_new = ContentMaker::GenerateLayer("extra", 7, 1, 3, 3000);
    // Bytes per second of the faulty archive's answers (0: no limit).
    long long m_nRate = 0;
};

// Three files of 7 MiB, sent over about a second: the plan unpacks the archive as it arrives.
class LargeChunkFaults : public ChunkFaults
{
protected:
    LargeChunkFaults()
    {
        m_new = ContentMaker::GenerateLayer("extra", 7, 1, 3, 7 * 1024 * 1024);
        m_nRate = static_cast<long long>(m_new.vecChunks[0].strArchive.size());
    }
    void SetUp() override
    {
        ASSERT_GE(m_new.vecChunks[0].strArchive.size(), CChangePlanChunkInstall::ARRIVING_EXTRACTION_MIN_BYTES);
        ChunkFaults::SetUp();
    }
};

TEST_P(ChunkFaults, EndInFinishedOrInErrorWithTheInstalledReleaseUntouched)
{
    EndsInFinishedOrInErrorWithTheInstalledReleaseUntouched(GetParam());
}

TEST_P(LargeChunkFaults, EndInFinishedOrInErrorWithTheInstalledReleaseUntouched)
{
    EndsInFinishedOrInErrorWithTheInstalledReleaseUntouched(GetParam());
}

void ChunkFaults::EndsInFinishedOrInErrorWithTheInstalledReleaseUntouched(const FaultCase& rCase)
{
    Publish("1.0", {m_base});
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunPointerInstall()) << m_log.Dump();
    const MadeChunk& rChunk = m_new.vecChunks[0];
    const std::string strPath = ArchivePath(rChunk);
    const fs::path pathArchives = LayerDir(m_new).native() + "-archives";
    const std::map<std::string, std::string> mapBefore = InstalledFiles(m_new);
    const std::string strProductFile = TempDir::ReadFile(ProductDir() / "product.xml");
    ASSERT_FALSE(strProductFile.empty());

    Publish("2.0", {m_base, m_new});
    Served served = rCase.pMake(rChunk, {m_dir.Path(), m_nginx.URL(TestCerts::CERT_VALID) + strPath});
    served.route.nRate = m_nRate;
    m_spChunks->SetRoute(strPath, served.route);
    if (!served.strFrom.empty())
    {
        std::string strDoc = ContentMaker::LayersDocument({m_base, m_new});
        ASSERT_NE(std::string::npos, strDoc.find(served.strFrom));
        strDoc.replace(strDoc.find(served.strFrom), served.strFrom.size(), served.strTo);
        m_warehouse.SetRoute("/layer-manifest/" + std::string(PRODUCT) + "/with-files", {200, strDoc});
    }
    LogCapture log;
    const ChangeState eEnd = RunPointerInstall();
    ASSERT_EQ(rCase.eEnd, eEnd) << log.Dump();
    EXPECT_TRUE(log.HasSubstring(rCase.szLog)) << log.Dump();
    const int nRequests = m_spChunks->CountRequests(strPath);
    EXPECT_EQ(rCase.nRequests != 0 ? rCase.nRequests : CContentWarehouseClient::MAX_ATTEMPTS, nRequests);
    EXPECT_EQ(0, ChunkFetches()) << "nothing followed the chunk server elsewhere";

    if (eEnd == CHANGE_STATE_ERROR)
    {
        // The installed release is as it was: its description, its layer, nothing beside them.
        EXPECT_EQ(strProductFile, TempDir::ReadFile(ProductDir() / "product.xml"));
        EXPECT_EQ(mapBefore, InstalledFiles(m_new));
        const std::map<std::string, std::string> mapNewLayer = Listing(LayerDir(m_new));
        EXPECT_EQ(0u, mapNewLayer.count("chunks.xml"));
        if (rCase.bWrittenRemoved)
        {
            EXPECT_TRUE(mapNewLayer.empty());
        }
        // What a broken archive wrote before it ended stays in the new layer's folder under the listed names.
        for (const auto& rEntry : mapNewLayer)
        {
            EXPECT_TRUE(std::any_of(rChunk.vecFiles.begin(), rChunk.vecFiles.end(), [&](const MadeFile& rFile) {
                return rFile.strPath == rEntry.first;
            })) << rEntry.first;
        }
        // A failed extraction deletes its archive (one request: the download went through); a failed
        // download keeps no more than was announced, which the next attempt overwrites.
        const fs::path pathArchive = pathArchives / rChunk.strHash;
        if (rCase.nRequests == 1)
        {
            EXPECT_FALSE(fs::exists(pathArchive));
        }
        else if (fs::exists(pathArchive))
        {
            EXPECT_LE(fs::file_size(pathArchive), rChunk.strArchive.size());
        }

        // The server recovers: the next plan fetches the archive anew and finishes.
        WarehouseRoute routeWhole = Whole(rChunk).route;
        routeWhole.nRate = m_nRate;
        m_spChunks->SetRoute(strPath, routeWhole);
        Publish("2.0", {m_base, m_new});
        ASSERT_EQ(CHANGE_STATE_FINISHED, RunPointerInstall()) << m_log.Dump();
        EXPECT_EQ(nRequests + 1, m_spChunks->CountRequests(strPath));
    }
    ExpectLayerFiles(LayerDir(m_base), m_base);
    ExpectLayerFiles(LayerDir(m_new), m_new);
    EXPECT_EQ(rChunk.vecFiles.size() + 1, Listing(LayerDir(m_new)).size()) << "the files and chunks.xml";
    EXPECT_FALSE(fs::exists(pathArchives));
    // "../../" from the layer's folder is the content folder.
    EXPECT_FALSE(fs::exists(ContentDir() / "escaped.bin"));
    EXPECT_FALSE(fs::exists(m_dir / "escaped.bin"));
    EXPECT_FALSE(fs::exists(ProductDir() / "escaped.bin"));
    EXPECT_FALSE(fs::exists(m_dir / "absolute.bin"));
    EXPECT_EQ(0, ChunkFetches());
}

INSTANTIATE_TEST_SUITE_P(ThroughThePlan, ChunkFaults, ::testing::ValuesIn(FAULT_CASES),
                         [](const ::testing::TestParamInfo<FaultCase>& rInfo) { return rInfo.param.szName; });

// The faults of the stream itself: cut, stalled, short, other bytes, a path out of the layer, more
// than announced.
std::vector<FaultCase> StreamFaultCases()
{
    std::vector<FaultCase> vecCases;
    for (const char* szName :
         {"ConnectionCutPartWayThenWhole", "ConnectionCutPartWayThroughout", "TruncatedArchiveServedAsWhole",
          "BodyStallingPartWayThenWhole", "ArchiveHoldingOtherBytes", "ArchivePathClimbingOutOfTheLayer",
          "ArchiveServedLargerThanAnnounced"})
    {
        const auto itCase = std::find_if(std::begin(FAULT_CASES), std::end(FAULT_CASES),
                                         [&](const FaultCase& rCase) { return std::string(rCase.szName) == szName; });
        if (itCase != std::end(FAULT_CASES))
            vecCases.push_back(*itCase);
    }
    return vecCases;
}

INSTANTIATE_TEST_SUITE_P(ThroughThePlan, LargeChunkFaults, ::testing::ValuesIn(StreamFaultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& rInfo) { return rInfo.param.szName; });

} // namespace
