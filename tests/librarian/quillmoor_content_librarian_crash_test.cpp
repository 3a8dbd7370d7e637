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
// A change extracts nFiles files (one write each) and writes nChunksLists chunks.xml files; the
// kill takes one of them, by the seed.
std::vector<KillPoint> EveryPhase(int nFiles, int nChunksLists)
{
    return {
        {Phase::RESOLVING},
        {Phase::DOWNLOADING},
        {Phase::EXTRACTING, "pwrite", "/data/s", "half", nFiles},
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
    // The program started and answering as itself: one that quit at once found the port taken.
    void Start(PeerProcess& rProgram, const std::string& strLog, const std::vector<std::string>& vecEnv = {})
    {
        ASSERT_TRUE(StartProgram(rProgram, strLog, vecEnv));
        ASSERT_TRUE(rProgram.IsRunning()) << "another librarian answers on the port";
    }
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
    int Draw(int nFrom, int nTo)
    {
        return nFrom + static_cast<int>(m_random() % static_cast<unsigned>(nTo - nFrom + 1));
    }

    // Archives below the product folder by how far they came: complete, or cut short (by hash,
    // with the bytes they have).
    void CountArchives(int& rnComplete, std::map<std::string, std::uintmax_t>& rMapCut) const
    {
        rnComplete = 0;
        rMapCut.clear();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(ProductDir(), ec); !ec && it != fs::end(it); it.increment(ec))
        {
            const auto itSize = m_mapArchiveSizes.find(it->path().filename().string());
            if (!it->path().parent_path().filename().string().ends_with("-archives") ||
                itSize == m_mapArchiveSizes.end())
                continue;
            const std::uintmax_t uSize = fs::file_size(it->path(), ec);
            if (uSize == itSize->second)
                ++rnComplete;
            else
                rMapCut[itSize->first] = uSize;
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
        Start(program, strLog, vecEnv);
        if (HasFatalFailure())
            return;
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
            std::map<std::string, std::uintmax_t> mapCut;
            ASSERT_TRUE(WaitPolling(
                nToken,
                [&]
                {
                    CountArchives(nComplete, mapCut);
                    return nComplete >= 1 && !mapCut.empty();
                },
                &eState));
            std::this_thread::sleep_for(std::chrono::milliseconds(Draw(0, 200)));
        }
        if (program.IsRunning())
        {
            ASSERT_EQ(0, ::kill(program.Pid(), SIGKILL));
            EXPECT_EQ(-1, program.WaitForExit(30));
            // WaitForExit gives -1 as well when the program is still there after the wait.
            EXPECT_FALSE(program.IsRunning());
        }
        // Downloads go on beside extraction, so a kill in any phase may cut one that this run
        // asked for; one the chunk server had begun to send shows in its log.
        int nComplete = 0;
        std::map<std::string, std::uintmax_t> mapCut;
        CountArchives(nComplete, mapCut);
        const std::string strOutput = TempDir::ReadFile(m_dir / strLog);
        for (const auto& [rStrHash, uSize] : mapCut)
        {
            if (strOutput.find("/prod/" + rStrHash) == std::string::npos)
                continue;
            m_setCutArchives.insert(rStrHash);
            if (rPoint.ePhase == Phase::DOWNLOADING && uSize > 0)
                m_setCutWhileSent.insert(rStrHash);
        }
        EXPECT_TRUE(rPoint.ePhase != Phase::DOWNLOADING || !m_setCutWhileSent.empty())
            << "no archive was cut by the kill";
        if (rPoint.ePhase == Phase::RESOLVING)
            StallResolving(m_strStalledTarget, false);
        for (const std::string& strProblem : InstalledContentCheck::NothingHalfWritten(ProductDir(), setMayDiffer))
            ADD_FAILURE() << strProblem;
        if (m_afterKill)
            m_afterKill(rPoint.ePhase);
    }

    // The installed release of these layers is as it was and plays: product.xml byte for byte,
    // every layer file, and a play petition to a started program reaches IN_PROGRESS.
    void ExpectInstalledReleaseWhole(const std::string& strProductFile, const std::vector<MadeLayer>& vecLayers,
                                     const std::string& strVersion)
    {
        EXPECT_EQ(strProductFile, TempDir::ReadFile(ProductDir() / "product.xml"));
        for (const MadeLayer& rLayer : vecLayers)
        {
            const fs::path pathLayer = InstalledContentCheck::LayerDir(ProductDir(), rLayer.strHash);
            EXPECT_TRUE(fs::exists(pathLayer / "chunks.xml")) << pathLayer;
            for (const MadeChunk& rChunk : rLayer.vecChunks)
                for (const MadeFile& rFile : rChunk.vecFiles)
                    EXPECT_TRUE(rFile.strContent == TempDir::ReadFile(pathLayer / rFile.strPath)) << rFile.strPath;
        }
        PeerProcess program;
        Start(program, "played-" + std::to_string(m_nRuns) + ".log");
        if (HasFatalFailure())
            return;
        std::int32_t nToken = -1;
        const CCWProductRef ref = CCWProductRef::CreatePlayableHash(
            PRODUCT, CKRString(std::string_view(ContentMaker::PlayableHash(PRODUCT, strVersion))));
        ASSERT_TRUE(m_client.PetitionPlayCWProductRef(&nToken, ref, Warehouse())) << m_client.GetError();
        EXPECT_EQ(CHANGE_STATE_IN_PROGRESS, WaitForState(nToken, CHANGE_STATE_IN_PROGRESS).GetState());
        EXPECT_TRUE(m_client.RequestPetitionForget(nToken));
        bool bWillQuit = false;
        EXPECT_TRUE(m_client.RequestQuit(&bWillQuit));
        EXPECT_EQ(0, program.WaitForExit(60));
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
    // each archive was fetched as often as expected (one that a kill cut again, last whole), and
    // the lock file names this process.
    void FinishAndCheck(const std::vector<MadeLayer>& vecLayers, const std::map<std::string, int>& mapFetches)
    {
        ServeChunksSlowly(false);
        PeerProcess program;
        Start(program, "finished.log");
        if (HasFatalFailure())
            return;
        const std::int32_t nToken = m_petition();
        ASSERT_GE(nToken, 0);
        ASSERT_EQ(CHANGE_STATE_FINISHED, WaitForState(nToken, CHANGE_STATE_FINISHED).GetState());
        for (const std::string& strProblem : InstalledContentCheck::InstalledExactly(ProductDir(), vecLayers))
            ADD_FAILURE() << strProblem;
        for (const auto& [rStrHash, nFetches] : mapFetches)
        {
            // An archive cut while it was sent was asked for again; a cut one came whole at last;
            // a whole one was never asked for again.
            const std::string strHash = rStrHash;
            const int nWhole = nFetches;
            const long long nSize = static_cast<long long>(m_mapArchiveSizes[strHash]);
            const bool bCut = m_setCutArchives.count(strHash) != 0;
            const bool bSent = m_setCutWhileSent.count(strHash) != 0;
            EXPECT_TRUE(WaitFor(
                [&]
                {
                    const std::vector<long long> vecSent = BytesSent(strHash);
                    const int nSent = static_cast<int>(vecSent.size());
                    if (!bCut)
                        return nSent == nWhole;
                    return (bSent ? nSent > nWhole : nSent >= nWhole) && vecSent.back() == nSize;
                },
                std::chrono::seconds(5)))
                << strHash << (bCut ? " (cut by a kill)" : "") << " expected " << nWhole << " whole fetches; sent "
                << ::testing::PrintToString(BytesSent(strHash)) << " of " << nSize;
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
    // An install of these layers run to its end without a kill. Fetches are counted after it,
    // so it waits for the chunk server's log to hold each archive's one fetch: nginx writes a
    // fetch's line only after its response has gone out.
    void InstallWhole(const std::vector<MadeLayer>& vecLayers)
    {
        PeerProcess program;
        Start(program, "installed.log");
        if (HasFatalFailure())
            return;
        const std::int32_t nToken = AuthorizePetition(m_pointer);
        ASSERT_EQ(CHANGE_STATE_FINISHED, WaitForState(nToken, CHANGE_STATE_FINISHED).GetState());
        std::size_t nArchives = 0;
        for (const MadeLayer& rLayer : vecLayers)
            nArchives += rLayer.vecChunks.size();
        m_nginx.AccessLogOf(nArchives);
    }

    const CCWProductRef m_pointer {CKRString("demo")};
    std::function<std::int32_t()> m_petition = [this] { return AuthorizePetition(m_pointer); };
    // Checks what a kill in that phase left, once the program is gone.
    std::function<void(Phase)> m_afterKill;
    std::string m_strStalledTarget = "/pointer/demo/win32";
    std::string m_strProductDoc;
    std::string m_strLayersDoc;
    std::map<std::string, std::uintmax_t> m_mapArchiveSizes;
    std::set<std::string> m_setCutArchives;
    std::set<std::string> m_setCutWhileSent;
    std::minstd_rand m_random {20261214};
    int m_nRuns = 0;
    CLibrarianSocketClient m_poller {CLibrarianSocketClient::DEFAULT_PORT, std::chrono::seconds(2)};
};

TEST_F(CrashOnLibrarianPort, AnInstallKilledInEveryPhaseFinishesOnceStartedAgain)
{
    const MadeLayer base = ContentMaker::GenerateLayer("base", 1, 4, 2, 150000);
    PublishRelease("1.0", {base});
    KillAtEach(EveryPhase(8, 1));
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
    InstallWhole({base, art});
    if (HasFatalFailure())
        return;
    // The new base keeps one chunk, drops the other and brings three large ones: the installed
    // layer is taken over under its new hash and its folder renamed; art stays as it is.
    MadeLayer base2;
    base2.strName = "base";
    base2.vecChunks = {base.vecChunks[0], ContentMaker::GenerateChunk(77, 2, 150000),
                       ContentMaker::GenerateChunk(78, 2, 150000), ContentMaker::GenerateChunk(79, 2, 150000)};
    ContentMaker::FinishLayer(base2);
    PublishRelease("2.0", {base2, art});
    m_strStalledTarget = "/layer-manifest/prod/with-files";
    // Until every archive of the update is on disk, the installed release stays whole and plays.
    const std::string strInstalledProduct = TempDir::ReadFile(ProductDir() / "product.xml");
    m_afterKill = [&](Phase ePhase)
    {
        if (ePhase == Phase::RESOLVING || ePhase == Phase::DOWNLOADING)
            ExpectInstalledReleaseWhole(strInstalledProduct, {base, art}, "1.0");
    };
    // Six files come, both layers' lists are written.
    KillAtEach(EveryPhase(6, 2));
    m_afterKill = nullptr;
    if (HasFatalFailure())
        return;
    // The kept chunk comes from the installed layer, not the chunk server.
    std::map<std::string, int> mapFetches;
    AddFetches(mapFetches, base.vecChunks);
    AddFetches(mapFetches, art.vecChunks);
    AddFetches(mapFetches, {base2.vecChunks.begin() + 1, base2.vecChunks.end()});
    FinishAndCheck({base2, art}, mapFetches);
}

TEST_F(CrashOnLibrarianPort, ARepairKilledInEveryPhaseFinishesOnceStartedAgain)
{
    const MadeLayer base = ContentMaker::GenerateLayer("base", 1, 4, 2, 150000);
    PublishRelease("1.0", {base});
    InstallWhole({base});
    if (HasFatalFailure())
        return;
    // One file gets other bytes, one of another chunk goes: those two chunks are fetched again.
    // While they are written again product.xml still names the layer (a repair cut short must
    // find it again), so their files are not checked at the kill points.
    const fs::path pathLayer = InstalledContentCheck::LayerDir(ProductDir(), base.strHash);
    std::set<std::string> setMayDiffer;
    for (int nChunk : {1, 2})
        for (const MadeFile& rFile : base.vecChunks[nChunk].vecFiles)
            setMayDiffer.insert(rFile.strPath);
    std::ofstream(pathLayer / base.vecChunks[1].vecFiles[0].strPath, std::ios::binary | std::ios::trunc) << "damaged";
    fs::remove(pathLayer / base.vecChunks[2].vecFiles[1].strPath);
    m_petition = [this]
    {
        std::int32_t nToken = -1;
        EXPECT_TRUE(m_client.PetitionAuthorizeRepairProduct(&nToken, CKRString(PRODUCT), Warehouse()))
            << m_client.GetError();
        return nToken;
    };
    m_strStalledTarget = "/playable/prod/" + ContentMaker::PlayableHash(PRODUCT, "1.0");
    // Once a repair has written the layer's list there is nothing left to repair, so the write
    // of product.xml is cut in the same run as the list's last cut, after the list is in place.
    KillAtEach({{Phase::RESOLVING},
                {Phase::DOWNLOADING},
                {Phase::EXTRACTING, "pwrite", "/data/s", "half", 4},
                {Phase::WRITING_CHUNKS, "pwrite", "/chunks-", "half"},
                {Phase::WRITING_CHUNKS, "rename", "/chunks.xml", "before"},
                {Phase::WRITING_PRODUCT, "pwrite", "/product-", "half"}},
               setMayDiffer);
    if (HasFatalFailure())
        return;
    std::map<std::string, int> mapFetches;
    AddFetches(mapFetches, base.vecChunks);
    AddFetches(mapFetches, {base.vecChunks[1], base.vecChunks[2]});
    FinishAndCheck({base}, mapFetches);
}

} // namespace
