// The librarian program killed with SIGKILL part way through an install, an update and a
// repair, at seeded points of each phase, then started again: the same petition finishes. At
// every kill point nothing is half-written: product.xml and chunks.xml are each replaced by one
// rename of a synced temporary file, so a crash leaves the old one or the new one, whole.
// Long phases are cut from outside once a sign of them shows; the short writes are cut at an
// exact call by a library preloaded into the program.

#include "LibrarianProgramFixture.h"

#include "support/InstalledContentCheck.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Phase
{
    RESOLVING,
    DOWNLOADING,
    EXTRACTING,
    WRITING_CHUNKS,
    WRITING_PRODUCT
};

const char* PhaseName(Phase ePhase)
{
    switch (ePhase)
    {
    case Phase::RESOLVING:
        return "resolving";
    case Phase::DOWNLOADING:
        return "downloading";
    case Phase::EXTRACTING:
        return "extracting";
    case Phase::WRITING_CHUNKS:
        return "writing chunks.xml";
    case Phase::WRITING_PRODUCT:
        return "writing product.xml";
    }
    return "?";
}

// Where a run is killed. With a call, the preloaded library kills the program at the Nth call
// of that kind on a path holding szPath (N drawn from 1 to nMaxNth); without, the test kills it
// once the phase shows.
struct KillPoint
{
    Phase ePhase;
    const char* szCall = nullptr;
    const char* szPath = nullptr;
    const char* szWhen = nullptr;
    int nMaxNth = 1;
};

// Every phase of a change, the document writes cut in their middle, before and after the rename.
// A change writes nChunksLists chunks.xml files; the kill takes one of them, by the seed.
std::vector<KillPoint> EveryPhase(int nChunksLists)
{
    return {
        {Phase::RESOLVING},
        {Phase::DOWNLOADING},
        {Phase::EXTRACTING, "pwrite", "/data/s", "half", 12},
        {Phase::WRITING_CHUNKS, "pwrite", "/chunks-", "half", nChunksLists},
        {Phase::WRITING_CHUNKS, "fsync", "/chunks-", "after", nChunksLists},
        {Phase::WRITING_CHUNKS, "rename", "/chunks.xml", "before", nChunksLists},
        {Phase::WRITING_CHUNKS, "rename", "/chunks.xml", "after", nChunksLists},
        {Phase::WRITING_PRODUCT, "pwrite", "/product-", "half"},
        {Phase::WRITING_PRODUCT, "rename", "/product.xml", "before"},
        {Phase::WRITING_PRODUCT, "rename", "/product.xml", "after"},
    };
}

class CrashOnLibrarianPort : public LibrarianProgramFixture
{
protected:
    // Publishes the release at every path the warehouse is asked by (pointer, playable hash,
    // layers) and notes each archive's size.
    void PublishRelease(const std::string& strVersion, const std::vector<MadeLayer>& vecLayers)
    {
        Publish(strVersion, vecLayers);
        m_strProductDoc = ContentMaker::ProductDocument(PRODUCT, strVersion, vecLayers);
        m_warehouse.SetRoute("/playable/prod/" + ContentMaker::PlayableHash(PRODUCT, strVersion),
                             {200, m_strProductDoc});
        m_strLayersDoc = ContentMaker::LayersDocument(vecLayers);
        for (const MadeLayer& rLayer : vecLayers)
            for (const MadeChunk& rChunk : rLayer.vecChunks)
                m_mapArchiveSizes[rChunk.strHash] = rChunk.strArchive.size();
    }
    void ServeChunksSlowly(bool bSlow)
    {
        m_warehouse.SetRoute("/ssl-download-locations",
                             {200, (bSlow ? m_nginx.SlowURL() : m_nginx.URL(TestCerts::CERT_VALID)) + "\n"});
    }
    // The warehouse answers the resolving exchange on that path with its headers only, then
    // stays silent far longer than a kill takes.
    void StallResolving(const std::string& strTarget, bool bStall)
    {
        WarehouseRoute route {200, strTarget.starts_with("/layer-manifest") ? m_strLayersDoc : m_strProductDoc};
        route.nStallMs = bStall ? 60000 : 0;
        m_warehouse.SetRoute(strTarget, route);
    }
    int Draw(int nFrom, int nTo) { return nFrom + static_cast<int>(m_random() % static_cast<unsigned>(nTo - nFrom + 1)); }

    // Archives below the product folder by how far they came: complete or cut short.
    void CountArchives(int& rnComplete, std::set<std::string>& rSetCut) const
    {
        rnComplete = 0;
        rSetCut.clear();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(ProductDir(), ec); !ec && it != fs::end(it); it.increment(ec))
        {
            const auto itSize = m_mapArchiveSizes.find(it->path().filename().string());
            if (it->path().parent_path().filename().string().ends_with("-archives") && itSize != m_mapArchiveSizes.end())
            {
                const std::uintmax_t uSize = fs::file_size(it->path(), ec);
                if (uSize == itSize->second)
                    ++rnComplete;
                else
                    rSetCut.insert(itSize->first);
            }
        }
    }
    // Waits for the condition while polling the petition now and then, as a client does, so
    // the program keeps it; the petition's last state through peState.
    bool WaitPolling(std::int32_t nToken, const std::function<bool()>& condition, ChangeState* peState = nullptr)
    {
        auto timeNextPoll = std::chrono::steady_clock::now();
        return WaitFor(
            [&]
            {
                if (condition())
                    return true;
                if (std::chrono::steady_clock::now() < timeNextPoll)
                    return false;
                timeNextPoll = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                CChangePlanStatus objStatus;
                if (m_poller.RequestPetitionStatus(nToken, &objStatus) && peState)
                    *peState = objStatus.GetState();
                return false;
            },
            std::chrono::seconds(120));
    }

    // Starts the program, makes the petition and has the program killed at the point; then
    // nothing may be half-written. Files of setMayDiffer (damaged on purpose) are not checked.
    void KillAt(const KillPoint& rPoint, const std::set<std::string>& setMayDiffer = {})
    {
        const std::string strLog = "killed-" + std::to_string(++m_nRuns) + ".log";
        std::vector<std::string> vecEnv;
        if (rPoint.szCall)
        {
            const char* szAsan = std::getenv("ASAN_OPTIONS");
            vecEnv = {"LD_PRELOAD=" QM_CRASH_AT_CALL_LIBRARY,
                      "ASAN_OPTIONS=" + std::string(szAsan ? szAsan : "") + ":verify_asan_link_order=0",
                      std::string("QM_CRASH_CALL=") + rPoint.szCall, std::string("QM_CRASH_PATH=") + rPoint.szPath,
                      "QM_CRASH_NTH=" + std::to_string(Draw(1, rPoint.nMaxNth)),
                      std::string("QM_CRASH_WHEN=") + rPoint.szWhen};
        }
        SCOPED_TRACE(std::string("killed while ") + PhaseName(rPoint.ePhase) + " (" + strLog + ")" +
                     (rPoint.szCall ? " at " + vecEnv[4] + " " + rPoint.szCall + " " + rPoint.szPath : ""));
        if (rPoint.ePhase == Phase::RESOLVING)
            StallResolving(m_strStalledTarget, true);
        ServeChunksSlowly(rPoint.ePhase == Phase::DOWNLOADING);
        const int nFetchesBefore = ChunkFetches();
        const int nResolvesBefore = m_warehouse.CountRequests(m_strStalledTarget);

        PeerProcess program;
        ASSERT_TRUE(StartProgram(program, strLog, vecEnv));
        const std::int32_t nToken = m_petition();
        ASSERT_GE(nToken, 0);
        ChangeState eState = CHANGE_STATE_UNKNOWN;
        const auto IsEnded = [&] { return eState == CHANGE_STATE_FINISHED || eState == CHANGE_STATE_ERROR; };
        if (rPoint.szCall)
        {
            ASSERT_TRUE(WaitPolling(nToken, [&] { return !program.IsRunning() || IsEnded(); }, &eState));
            ASSERT_FALSE(IsEnded()) << "the program was not killed; its plan ended in state " << eState;
            const std::string strOutput = TempDir::ReadFile(m_dir / strLog);
            const std::size_t nAt = strOutput.find("crash-at-call: ");
            ASSERT_NE(std::string::npos, nAt) << "the program died otherwise:\n" << strOutput;
            EXPECT_NE(std::string::npos, strOutput.find(rPoint.szPath, nAt)) << strOutput.substr(nAt);
        }
        else if (rPoint.ePhase == Phase::RESOLVING)
        {
            // The stalled exchange was asked and cannot have been answered.
            ASSERT_TRUE(WaitPolling(
                nToken, [&] { return m_warehouse.CountRequests(m_strStalledTarget) > nResolvesBefore; }, &eState));
            std::this_thread::sleep_for(std::chrono::milliseconds(Draw(0, 300)));
            EXPECT_EQ(nFetchesBefore, ChunkFetches());
        }
        else
        {
            // One archive came whole and the next is under way.
            int nComplete = 0;
            std::set<std::string> setCut;
            ASSERT_TRUE(WaitPolling(
                nToken,
                [&]
                {
                    CountArchives(nComplete, setCut);
                    return nComplete >= 1 && !setCut.empty();
                },
                &eState));
            std::this_thread::sleep_for(std::chrono::milliseconds(Draw(0, 200)));
        }
        if (program.IsRunning())
        {
            ASSERT_EQ(0, ::kill(program.Pid(), SIGKILL));
            EXPECT_EQ(-1, program.WaitForExit(30));
        }
        // Downloads go on beside extraction, so a kill in any phase may cut one: an archive left
        // short that this run asked for.
        int nComplete = 0;
        std::set<std::string> setCut;
        CountArchives(nComplete, setCut);
        const std::string strOutput = TempDir::ReadFile(m_dir / strLog);
        int nCutNow = 0;
        for (const std::string& strHash : setCut)
            if (strOutput.find("/prod/" + strHash) != std::string::npos)
                {
                m_setCutArchives.insert(strHash);
                ++nCutNow;
            }
        EXPECT_TRUE(rPoint.ePhase != Phase::DOWNLOADING || nCutNow > 0) << "no archive was cut by the kill";
        if (rPoint.ePhase == Phase::RESOLVING)
            StallResolving(m_strStalledTarget, false);
        for (const std::string& strProblem : InstalledContentCheck::NothingHalfWritten(ProductDir(), setMayDiffer))
            ADD_FAILURE() << strProblem;
    }

    void KillAtEach(const std::vector<KillPoint>& vecPoints, const std::set<std::string>& setMayDiffer = {})
    {
        for (const KillPoint& rPoint : vecPoints)
        {
            KillAt(rPoint, setMayDiffer);
            if (HasFatalFailure())
                return;
        }
    }

    // A last run without a kill: the petition finishes, the folder holds exactly the layers,
    // each archive was fetched as often as expected, one that a kill cut more often, last whole, and the
    // lock file names this process.
    void FinishAndCheck(const std::vector<MadeLayer>& vecLayers, const std::map<std::string, int>& mapFetches)
    {
        ServeChunksSlowly(false);
        PeerProcess program;
        ASSERT_TRUE(StartProgram(program, "finished.log"));
        const std::int32_t nToken = m_petition();
        ASSERT_GE(nToken, 0);
        ASSERT_EQ(CHANGE_STATE_FINISHED, WaitForState(nToken, CHANGE_STATE_FINISHED).GetState());
        for (const std::string& strProblem : InstalledContentCheck::InstalledExactly(ProductDir(), vecLayers))
            ADD_FAILURE() << strProblem;
        for (const auto& [rStrHash, nFetches] : mapFetches)
        {
            // A cut archive was asked for again until it came whole; a whole one never again.
            const bool bCut = m_setCutArchives.count(rStrHash) != 0;
            const std::string strHash = rStrHash;
            const int nExpected = nFetches;
            EXPECT_TRUE(WaitFor(
                [&]
                {
                    const std::vector<long long> vecSent = BytesSent(strHash);
                    if (!bCut)
                        return static_cast<int>(vecSent.size()) == nExpected;
                    return static_cast<int>(vecSent.size()) > nExpected &&
                           vecSent.back() == static_cast<long long>(m_mapArchiveSizes[strHash]);
                },
                std::chrono::seconds(5)))
                << strHash << (bCut ? " (cut by a kill)" : "") << " expected " << nExpected << " whole fetches, sent:"
                << ::testing::PrintToString(BytesSent(strHash));
        }
        EXPECT_EQ(mapFetches.size(), ArchivesFetched());
        const std::string strLock = TempDir::ReadFile(ProductDir() / ".librarian.lock");
        EXPECT_EQ(std::to_string(program.Pid()), strLock.substr(0, strLock.find_first_of("\r\n")));
    }
    // The bytes the chunk server sent for each request of that archive, in order.
    std::vector<long long> BytesSent(const std::string& strHash) const
    {
        std::vector<long long> vecSent;
        for (const AccessLine& rLine : m_nginx.AccessLog())
            if (rLine.strPath == "/prod/" + strHash)
                vecSent.push_back(rLine.nBytesSent);
        return vecSent;
    }
    std::size_t ArchivesFetched() const
    {
        std::set<std::string> setPaths;
        for (const AccessLine& rLine : m_nginx.AccessLog())
            setPaths.insert(rLine.strPath);
        return setPaths.size();
    }
    // Each chunk's archive fetched once more.
    static void AddFetches(std::map<std::string, int>& rMapFetches, const std::vector<MadeChunk>& vecChunks)
    {
        for (const MadeChunk& rChunk : vecChunks)
            ++rMapFetches[rChunk.strHash];
    }
    // An install run to its end without a kill.
    void InstallWhole()
    {
        PeerProcess program;
        ASSERT_TRUE(StartProgram(program, "installed.log"));
        const std::int32_t nToken = AuthorizePetition(m_pointer);
        ASSERT_EQ(CHANGE_STATE_FINISHED, WaitForState(nToken, CHANGE_STATE_FINISHED).GetState());
    }

    const CCWProductRef m_pointer {CKRString("demo")};
    std::function<std::int32_t()> m_petition = [this] { return AuthorizePetition(m_pointer); };
    std::string m_strStalledTarget = "/pointer/demo/win32";
    std::string m_strProductDoc;
    std::string m_strLayersDoc;
    std::map<std::string, std::uintmax_t> m_mapArchiveSizes;
    std::set<std::string> m_setCutArchives;
    std::minstd_rand m_random {20261214};
    int m_nRuns = 0;
    CLibrarianSocketClient m_poller {CLibrarianSocketClient::DEFAULT_PORT, std::chrono::seconds(2)};
};

TEST_F(CrashOnLibrarianPort, AnInstallKilledInEveryPhaseFinishesOnceStartedAgain)
{
    const MadeLayer base = ContentMaker::GenerateLayer("base", 1, 4, 2, 150000);
    PublishRelease("1.0", {base});
    KillAtEach(EveryPhase(1));
    if (HasFatalFailure())
        return;
    std::map<std::string, int> mapFetches;
    AddFetches(mapFetches, base.vecChunks);
    FinishAndCheck({base}, mapFetches);
}

TEST_F(CrashOnLibrarianPort, AnUpdateKilledInEveryPhaseFinishesOnceStartedAgain)
{
    const MadeLayer base = ContentMaker::GenerateLayer("base", 1, 2, 2, 20000);
    const MadeLayer art = ContentMaker::GenerateLayer("art", 2, 1, 2, 20000);
    PublishRelease("1.0", {base, art});
    InstallWhole();
    // The new base keeps one chunk, drops the other and brings three large ones: the installed
    // layer is taken over under its new hash and its folder renamed; art stays as it is.
    MadeLayer base2;
    base2.strName = "base";
    base2.vecChunks = {base.vecChunks[0], ContentMaker::GenerateChunk(77, 2, 150000),
                       ContentMaker::GenerateChunk(78, 2, 150000), ContentMaker::GenerateChunk(79, 2, 150000)};
    ContentMaker::FinishLayer(base2);
    PublishRelease("2.0", {base2, art});
    m_strStalledTarget = "/layer-manifest/prod/with-files";
    // Both layers' lists are written.
    KillAtEach(EveryPhase(2));
    if (HasFatalFailure())
        return;
    // The kept chunk comes from the installed layer, not the chunk server.
    std::map<std::string, int> mapFetches;
    AddFetches(mapFetches, base.vecChunks);
    AddFetches(mapFetches, art.vecChunks);
    AddFetches(mapFetches, {base2.vecChunks.begin() + 1, base2.vecChunks.end()});
    FinishAndCheck({base2, art}, mapFetches);
}

} // namespace
