// Save and suspend of the pocket server: the extension's requests through the pocket's save
// suspender, and the save and suspend operations on the server's queue with the pocket's save
// into the product's save folders.
#include "quillmoor/pocketserver/CPocketSaveSuspender_Server.h"

#include "PocketServerFixture.h"
#include "krcommon/CLogOutput.h"
#include "krcommon/CLogger.h"
#include "krcommon/platform/KnownFolders.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/services/CQuillmoorOperation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// Holds the thread that logs the start of a pocket-server save at that line until released
// (or a bound passes).
class HoldingOutput : public CLogOutput
{
public:
    void WriteString(const CKRString&) override {}
    void Output(const CLogChannel&, LogElapsed, int, const char*, const char*, int, const char* szText) override
    {
        if (szText == nullptr || std::string(szText).rfind("Starting save with pocket ID", 0) != 0)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bHeld = true;
        m_condition.wait_for(lock, std::chrono::seconds(3), [this] { return m_bReleased; });
    }
    bool IsHeld()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bHeld;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bReleased = true;
        }
        m_condition.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_bHeld = false;
    bool m_bReleased = false;
};

class PocketSaveSuspenderTest : public PocketServerFixture
{
protected:
    QMDateTime Time(std::int32_t nYear, std::int32_t nMonth, std::int32_t nDay, std::int32_t nHour,
                    std::int32_t nMinute, std::int32_t nSecond)
    {
        return QMDateTime {nYear, nMonth, nDay, nHour, nMinute, nSecond};
    }
    // The server replaced by a new one on the same peers; the old one's game server ends.
    void NewServer()
    {
        ServerStatuses({3});
        ASSERT_TRUE(CreateServer(m_memcached.Address()));
        ServerStatuses({1});
    }
    std::uint32_t FinishedCalls() { return __atomic_load_n(&X().nSaveFinishedCalls, __ATOMIC_SEQ_CST); }
    // Waits until the peer was sent this many messages; the texts sent.
    std::vector<std::string> WaitForTexts(std::size_t nCount)
    {
        EXPECT_TRUE(WaitFor([&] { return m_gateway.Texts().size() >= nCount; })) << m_capture.Dump();
        return m_gateway.Texts();
    }
    // A pocket_saved or pocket_suspended text names a new save playable of the product: its
    // folder in ".savelayers" is named after the hash and holds its product_save.xml and what
    // the extension wrote.
    void ExpectSavedPlayable(const std::string& strType, const std::string& strText)
    {
        const nlohmann::json jMsg = nlohmann::json::parse(strText, nullptr, false);
        ASSERT_TRUE(jMsg.is_object()) << strText;
        EXPECT_EQ(strType, jMsg.value("type", ""));
        const std::string strHash = jMsg.value("playable_hash", "");
        const std::filesystem::path pathSave = jMsg.value("playable_path", "");
        ASSERT_EQ(64u, strHash.size()) << strText;
        EXPECT_NE(HASH, strHash);
        EXPECT_EQ(ProductDir() / ".savelayers" / strHash.substr(0, 32), pathSave) << strText;
        EXPECT_TRUE(std::filesystem::is_regular_file(pathSave / "save.dat")) << strText;
        const std::string strSaveXML = TempDir::ReadFile(pathSave / "product_save.xml");
        EXPECT_NE(std::string::npos, strSaveXML.find(strHash)) << strSaveXML;
    }
};

} // namespace

TEST_F(PocketSaveSuspenderTest, SuspendRequestsAskThePeer)
{
    ASSERT_TRUE(StartToReady());
    CRefPtr<CPocket> spPocket = m_spServer->GetPocket();
    m_gateway.Clear();
    const struct
    {
        std::optional<QMDateTime> optTime;
        bool bResult;
        std::string strSent;
    } aCases[] = {
        {std::nullopt, true, R"({"type":"request_suspend"})"},
        {Time(2030, 6, 15, 10, 20, 30), true, R"({"type":"request_suspend","auto_resume_time":"2030-06-15T10:20:30"})"},
        // A negative part subtracts the sum of the magnitudes.
        {Time(2030, 6, 15, -1, 30, 0), true, R"({"type":"request_suspend","auto_resume_time":"2030-06-14T22:30:00"})"},
        {Time(2030, 6, 15, 48, 0, 1), true, R"({"type":"request_suspend","auto_resume_time":"2030-06-17T00:00:01"})"},
        // Each date part is taken as 16 bits.
        {Time(65536 + 2030, 6, 15, 0, 0, 0), true, R"({"type":"request_suspend","auto_resume_time":"2030-06-15T00:00:00"})"},
        // Not dates: refused, nothing sent.
        {Time(2030, 13, 1, 0, 0, 0), false, ""},
        {Time(2030, 2, 30, 0, 0, 0), false, ""},
        {Time(1399, 1, 1, 0, 0, 0), false, ""},
        {Time(9999, 12, 31, 24, 0, 0), false, ""},
        {Time(2030, 1, 1, INT32_MIN, INT32_MIN, INT32_MIN), false, ""},
        {Time(2030, 1, 1, INT32_MAX, INT32_MAX, INT32_MAX), false, ""},
    };
    for (const auto& rCase : aCases)
    {
        m_gateway.Clear();
        m_capture.Clear();
        EXPECT_EQ(rCase.bResult, spPocket->SuspendServer(rCase.optTime ? &*rCase.optTime : nullptr)) << rCase.strSent;
        EXPECT_EQ(rCase.strSent.empty() ? std::vector<std::string>() : std::vector<std::string> {rCase.strSent},
                  m_gateway.Texts());
        if (!rCase.bResult)
        {
            EXPECT_TRUE(m_capture.HasSubstring("Invalid auto-resume time")) << m_capture.Dump();
        }
    }
    // A pocket that is not the running one is refused.
    EXPECT_FALSE(m_spServer->GetSaveSuspender()->SuspendPocketServer(nullptr, nullptr));
    EXPECT_TRUE(m_capture.Has("Handed in NULL pPocket"));
    EXPECT_FALSE(m_spServer->GetSaveSuspender()->SuspendPocketServer(reinterpret_cast<CPocket*>(&m_gateway), nullptr));
    EXPECT_TRUE(m_capture.Has("bIsRunning is false"));
    EXPECT_EQ(nullptr, m_spServer->GetSaveSuspender()->SavePocketServer(reinterpret_cast<CPocket*>(&m_gateway),
                                                                        PLAYABLE_TYPE_SAVE, CKRString(), CKRString(),
                                                                        7, 0));
    ServerStatuses({3});
}

TEST_F(PocketSaveSuspenderTest, TheSaveCommandSavesIntoTheProductsSaveLayers)
{
    ASSERT_TRUE(StartToReady());
    m_gateway.Clear();
    EXPECT_TRUE(m_spServer->SavePocket());
    const std::vector<std::string> vecTexts = WaitForTexts(2);
    ASSERT_EQ(2u, vecTexts.size());
    EXPECT_EQ(R"({"type":"pocket_saving"})", vecTexts[0]);
    ExpectSavedPlayable("pocket_saved", vecTexts[1]);
    EXPECT_TRUE(m_capture.Has("Starting save with pocket ID 'p1'"));
    // Asked for by the peer alone: the extension is not told.
    EXPECT_EQ(0u, FinishedCalls());
    EXPECT_EQ(POCKET_SERVER_STATUS_READY, m_spServer->GetStatus());
    ServerStatuses({3});
}

TEST_F(PocketSaveSuspenderTest, AnExtensionsSaveIsReportedToItWithItsSaveID)
{
    ASSERT_TRUE(StartToReady());
    CRefPtr<CPocket> spPocket = m_spServer->GetPocket();
    m_gateway.Clear();
    CQuillmoorOperation* pOperation = spPocket->SaveServer(PLAYABLE_TYPE_AUTO_SAVE, CKRString("n"), CKRString("d"), 7, 3);
    ASSERT_NE(nullptr, pOperation) << m_capture.Dump();
    EXPECT_TRUE(WaitFor([&] { return pOperation->GetStatus() == OPER_STATUS_FINISHED; })) << m_capture.Dump();
    pOperation->Release();
    ASSERT_TRUE(WaitFor([&] { return FinishedCalls() == 1; }));
    EXPECT_EQ(7, X().anLastWords[0]);
    EXPECT_EQ(SAVE_SUCCEEDED, X().anLastWords[1]);
    const std::vector<std::string> vecTexts = WaitForTexts(2);
    ASSERT_EQ(2u, vecTexts.size());
    EXPECT_EQ(R"({"type":"pocket_saving"})", vecTexts[0]);
    ExpectSavedPlayable("pocket_saved", vecTexts[1]);
    ServerStatuses({3});
}

TEST_F(PocketSaveSuspenderTest, SuspendSavesThenExitsAndSendsNothingAfter)
{
    ASSERT_TRUE(StartToReady());
    CRefPtr<CPocket> spPocket = m_spServer->GetPocket();
    m_gateway.Clear();
    // The game server ends when the exit stops it.
    ServerStatuses({3});
    EXPECT_TRUE(m_spServer->SuspendPocket());
    EXPECT_TRUE(m_capture.Has("Suspending...."));
    ASSERT_TRUE(WaitFor([&] { return m_gateway.m_nStops.load() >= 1; })) << m_capture.Dump();
    EXPECT_TRUE(m_spServer->HasExited());
    // A pass after the exit sends nothing more.
    Pass();
    const std::vector<std::string> vecTexts = m_gateway.Texts();
    ASSERT_EQ(2u, vecTexts.size()) << m_capture.Dump();
    EXPECT_EQ(R"({"type":"pocket_status","status":"SUSPENDING"})", vecTexts[0]);
    ExpectSavedPlayable("pocket_suspended", vecTexts[1]);
    EXPECT_EQ(0u, FinishedCalls());
}

TEST_F(PocketSaveSuspenderTest, AFailedSaveTellsThePeerNothingAndLeavesTheSuspendUnfinished)
{
    ASSERT_TRUE(StartToReady());
    CRefPtr<CPocket> spPocket = m_spServer->GetPocket();
    X().nOperationStatus = 2;
    m_gateway.Clear();
    EXPECT_TRUE(m_spServer->SavePocket());
    EXPECT_TRUE(WaitFor([&] { return m_capture.Has("Failed to save pocket."); })) << m_capture.Dump();
    EXPECT_EQ((std::vector<std::string> {R"({"type":"pocket_saving"})"}), m_gateway.Texts());

    m_gateway.Clear();
    EXPECT_TRUE(m_spServer->SuspendPocket());
    EXPECT_TRUE(WaitFor([&] { return m_capture.Has("Failed to save pocket to be suspended."); })) << m_capture.Dump();
    EXPECT_EQ((std::vector<std::string> {R"({"type":"pocket_status","status":"SUSPENDING"})"}), m_gateway.Texts());
    EXPECT_EQ(POCKET_SERVER_STATUS_SUSPENDING, m_spServer->GetStatus());
    EXPECT_EQ(QX_STATUS_RUNNING, spPocket->GetServerStatus());
    EXPECT_FALSE(m_spServer->HasExited());
    ServerStatuses({3});
}

// A save the stop gives up (the game never ends it): its handle goes back to the game, nothing is
// reported as saved, and what the game wrote is packed into the failed-save file once the game
// server has stopped.
TEST_F(PocketSaveSuspenderTest, ASaveGivenUpByTheStopIsHandedBackAndRescued)
{
    ASSERT_TRUE(StartToReady());
    m_gateway.Clear();
    X().nOperationStatus = 0;
    EXPECT_TRUE(m_spServer->SavePocket());
    const std::string strSaving = "Saving to directory ";
    std::string strSaveDir;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            for (const std::string& strText : m_capture.Texts())
                if (strText.rfind(strSaving, 0) == 0)
                    strSaveDir = strText.substr(strSaving.size());
            return !strSaveDir.empty();
        }))
        << m_capture.Dump();
    ServerStatuses({3});
    EXPECT_TRUE(m_spServer->StopPocket());

    EXPECT_EQ(0u, X().nOpenOperations);
    EXPECT_EQ((std::vector<std::string> {R"({"type":"pocket_saving"})",
                                         R"({"type":"pocket_status","status":"STOPPING"})",
                                         R"({"type":"pocket_status","status":"STOPPED"})"}),
              m_gateway.Texts());
    const std::vector<std::string> vecTexts = m_capture.Texts();
    const auto itGivenUp = std::find(vecTexts.begin(), vecTexts.end(), "Save given up: its pocket is stopping.");
    const auto itRescued =
        std::find(vecTexts.begin(), vecTexts.end(), "Rescuing the given-up save written to '" + strSaveDir + "'");
    EXPECT_TRUE(itGivenUp < itRescued && itRescued != vecTexts.end()) << m_capture.Dump();
    EXPECT_FALSE(std::filesystem::exists(strSaveDir));
    krpath pathDocuments;
    ASSERT_TRUE(GetDocumentsFolder(pathDocuments));
    const std::filesystem::path pathDocumentsDir(pathDocuments.native());
    EXPECT_NE(std::string::npos, TempDir::ReadFile(pathDocumentsDir / "QuillmoorSaveFail.dat").find("save.dat"));
}

// A launch whose playable hash is one of the product's saves finds it in the save folders.
TEST_F(PocketSaveSuspenderTest, ALaunchFindsASaveInTheProductsSaveFolder)
{
    // Put back however the test ends.
    const std::shared_ptr<void> spRestore(nullptr, [nSaved = CProduct::ms_eSavesLocation](void*)
                                          { CProduct::ms_eSavesLocation = nSaved; });
    for (const int nLocation : {4, 5})
    {
        CProduct::ms_eSavesLocation = nLocation;
        ServerStatuses({1});
        ASSERT_TRUE(StartToReady()) << nLocation;
        m_gateway.Clear();
        EXPECT_TRUE(m_spServer->SavePocket());
        const std::vector<std::string> vecTexts = WaitForTexts(2);
        ASSERT_EQ(2u, vecTexts.size());
        const std::string strHash = nlohmann::json::parse(vecTexts[1]).value("playable_hash", "");

        m_capture.Clear();
        NewServer();
        ASSERT_TRUE(m_spServer->StartPocket(StartInfo(PRODUCT, strHash)));
        EXPECT_TRUE(PassUntil(POCKET_SERVER_STATUS_READY)) << nLocation << m_capture.Dump();
        EXPECT_TRUE(m_capture.Has("Loading playable by hash: " + strHash)) << nLocation;
        ServerStatuses({3});
        NewServer();
    }
}

TEST_F(PocketSaveSuspenderTest, APocketWithoutAnIdCannotBeSaved)
{
    // The peer gave none.
    const CPocketServerStartInfo objInfo = StartInfo();
    ASSERT_TRUE(m_spServer->StartPocket(CPocketServerStartInfo(
        objInfo.GetContentDir(), objInfo.GetCWConnectData(), false, objInfo.GetProductName(),
        objInfo.GetPlayableHash(), objInfo.GetLocale(), CKRString(), objInfo.GetListenHost(), 1)));
    ASSERT_TRUE(PassUntil(POCKET_SERVER_STATUS_READY));
    ASSERT_EQ("", m_spServer->GetPocket()->GetPocketId().ToStdString());
    EXPECT_TRUE(m_spServer->SavePocket());
    EXPECT_TRUE(m_spServer->SuspendPocket());
    EXPECT_TRUE(WaitFor([&] {
        const auto vecTexts = m_capture.Texts();
        return std::count(vecTexts.begin(), vecTexts.end(), "!strPocketID.empty() is false") == 2;
    })) << m_capture.Dump();
    EXPECT_FALSE(m_capture.HasSubstring("Starting save with pocket ID"));
    ServerStatuses({3});
}

// The server goes while its save's first step runs on the queue's worker: the worker must not be
// the one that lets go of the queue last (it would join itself and end the process).
TEST_F(PocketSaveSuspenderTest, TheServerGoesWhileASaveStepRuns)
{
    ASSERT_TRUE(StartToReady());
    ServerStatuses({3});
    const auto spHold = std::make_shared<HoldingOutput>();
    LogAddOutput(spHold);
    EXPECT_TRUE(m_spServer->SavePocket());
    ASSERT_TRUE(WaitFor([&] { return spHold->IsHeld(); }));
    m_spServer.reset();
    spHold->Release();
    LogRemoveOutput(spHold);
}
