// The host program end to end: the controller stand-in, Debian's memcached, the real librarian
// with the warehouse's content; start_pocket to READY, then stop_pocket to STOPPED or
// suspend_pocket to pocket_suspended, and exit 0.
#include "PocketServerProgramFixture.h"
#include "krcommon/platform/KnownFolders.h"
#include "quillmoor/pocketserver/CMemCacheConnection.h"
#include "support/FakeMemcached.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

class PocketServerProgramOnLibrarianPort : public PocketServerProgramFixture
{
};

} // namespace

TEST_F(PocketServerProgramOnLibrarianPort, StartToReadyStopToStoppedExitZero)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_NO_FATAL_FAILURE(StartToReadyInOrder(program, controller, m_strHash));
    // The information follows the READY status.
    std::optional<std::string> optInfo;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            optInfo = m_memcached.Get("/pocket-info/p1");
            return optInfo && optInfo->find(R"("status":"READY")") != std::string::npos;
        }))
        << optInfo.value_or("(none)");

    StopToExitZero(program, controller);
}

// A host may have closed its standard streams: /dev/null takes their place, and the pocket runs.
TEST_F(PocketServerProgramOnLibrarianPort, StartedWithItsStandardStreamsClosedItRunsItsPocketToItsEnd)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    program.CloseStandardStreams();
    ASSERT_TRUE(StartToReady(program, controller, m_strHash));
    EXPECT_EQ(std::vector<std::string>(3, "/dev/null"), PeerProcess::StandardStreams(program.Pid()));
    StopToExitZero(program, controller);
}

TEST_F(PocketServerProgramOnLibrarianPort, SuspendSavesAndExitsZero)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartToReady(program, controller, m_strHash)) << TempDir::ReadFile(ProgramLog());

    ASSERT_TRUE(controller.Send(R"({"command":"suspend_pocket"})"));
    ASSERT_TRUE(controller.WaitForMessage(R"({"type":"pocket_suspended","playable_hash":")"))
        << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());
    const std::vector<std::string>& vecReceived = controller.Received();
    ASSERT_LE(2u, vecReceived.size());
    EXPECT_EQ(Status("SUSPENDING"), vecReceived[vecReceived.size() - 2]);
    // The save is one of the product's, kept in its save folder.
    EXPECT_NE(std::string::npos,
              vecReceived.back().find(R"("playable_path":")" + (ContentDir() / "prod" / ".savelayers").string() + "/"))
        << vecReceived.back();
    // Nothing after the exit.
    EXPECT_FALSE(controller.Receive(std::chrono::milliseconds(200)));
}

// The product's save folder made a symbolic link while the pocket runs: the suspend's save fails
// with a line naming it, nothing lands behind the link, and the pocket still stops.
TEST_F(PocketServerProgramOnLibrarianPort, ASaveFolderThatIsALinkFailsTheSaveAndNothingLandsBehindIt)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartToReady(program, controller, m_strHash)) << TempDir::ReadFile(ProgramLog());
    const std::filesystem::path pathLink = ContentDir() / "prod" / ".savelayers";
    const std::filesystem::path pathOutside = m_dir / "outside";
    std::filesystem::create_directories(pathOutside);
    std::filesystem::remove_all(pathLink);
    std::filesystem::create_directory_symlink(pathOutside, pathLink);

    ASSERT_TRUE(controller.Send(R"({"command":"suspend_pocket"})"));
    const std::string strLine =
        "'" + pathLink.string() + "' is not a real folder but a symbolic link: nothing in it is used";
    EXPECT_TRUE(WaitFor([&] { return TempDir::ReadFile(ProgramLog()).find(strLine) != std::string::npos; }))
        << TempDir::ReadFile(ProgramLog());
    StopToExitZero(program, controller);
    EXPECT_TRUE(std::filesystem::is_empty(pathOutside));
    EXPECT_FALSE(controller.WaitForMessage(R"("type":"pocket_suspended")", std::chrono::milliseconds(200)));
}

// A save still under way when the pocket stops, the game having written nothing, leaves the
// earlier rescued save as it was.
TEST_F(PocketServerProgramOnLibrarianPort, AStopDuringASaveThatWroteNothingKeepsTheEarlierFailedSave)
{
    std::ofstream(ControlFile()) << "stop_ends_server=1\nsave_hangs=1\nsave_writes_file=0\n";
    krpath pathDocuments;
    ASSERT_TRUE(GetDocumentsFolder(pathDocuments));
    const std::filesystem::path pathFailedSave =
        std::filesystem::path(pathDocuments.native()) / "QuillmoorSaveFail.dat";
    std::filesystem::create_directories(pathFailedSave.parent_path());
    std::ofstream(pathFailedSave) << "an earlier rescued save";
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartToReady(program, controller, m_strHash)) << TempDir::ReadFile(ProgramLog());
    ASSERT_TRUE(controller.Send(R"({"command":"save"})"));
    ASSERT_TRUE(controller.WaitForMessage(R"("type":"pocket_saving")")) << TempDir::ReadFile(ProgramLog());

    StopToExitZero(program, controller);
    EXPECT_EQ("an earlier rescued save", TempDir::ReadFile(pathFailedSave)) << TempDir::ReadFile(ProgramLog());
}

namespace {

// A game whose save never ends and that writes the rest of it as it is stopped; its server stops
// when told to, or never (the stop then gives up on it at its shortened limit).
struct GivenUpSaveCase
{
    const char* szName;
    const char* szControl;
    std::vector<std::string> vecEnv;
    int nExitCode;
};

void PrintTo(const GivenUpSaveCase& rCase, std::ostream* pStream)
{
    *pStream << rCase.szName;
}

class GivenUpSaveOnLibrarianPort : public PocketServerProgramFixture,
                                   public testing::WithParamInterface<GivenUpSaveCase>
{
};

const GivenUpSaveCase GIVEN_UP_SAVE_CASES[] = {
    {"ServerStops", "stop_ends_server=1\nsave_hangs=1\nstop_writes_save=1\n", {}, 0},
    {"ServerNeverStops", "stop_ends_server=0\nsave_hangs=1\nstop_writes_save=1\n",
     {"QM_TEST_SERVER_STOP_LIMIT_MS=2000"}, 1},
};

// The position of each text in the log, in the order given; npos past the first one missing.
std::vector<std::size_t> PositionsInOrder(const std::string& strLog, const std::vector<std::string>& vecTexts)
{
    std::vector<std::size_t> vecPositions;
    std::size_t nFrom = 0;
    for (const std::string& strText : vecTexts)
    {
        const std::size_t nAt = nFrom == std::string::npos ? std::string::npos : strLog.find(strText, nFrom);
        vecPositions.push_back(nAt);
        nFrom = nAt;
    }
    return vecPositions;
}

} // namespace

// A save still under way 10 s after stop_pocket is given up: the game's save handle is handed
// back to it, and what it wrote, even as its server stopped, is packed into the failed-save file
// only once the server is done with it; the folder goes, and nothing is reported as saved.
TEST_P(GivenUpSaveOnLibrarianPort, IsRescuedOnlyOnceTheGameServerIsDone)
{
    const GivenUpSaveCase& rCase = GetParam();
    std::ofstream(ControlFile()) << rCase.szControl;
    krpath pathDocuments;
    ASSERT_TRUE(GetDocumentsFolder(pathDocuments));
    const std::filesystem::path pathFailedSave =
        std::filesystem::path(pathDocuments.native()) / "QuillmoorSaveFail.dat";
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartToReady(program, controller, m_strHash, "p1", rCase.vecEnv)) << TempDir::ReadFile(ProgramLog());
    ASSERT_TRUE(controller.Send(R"({"command":"save"})"));
    ASSERT_TRUE(controller.WaitForMessage(R"("type":"pocket_saving")")) << TempDir::ReadFile(ProgramLog());
    const std::string strSaving = "Saving to directory ";
    ASSERT_TRUE(WaitFor([&] { return TempDir::ReadFile(ProgramLog()).find(strSaving) != std::string::npos; }))
        << TempDir::ReadFile(ProgramLog());
    std::string strLog = TempDir::ReadFile(ProgramLog());
    const std::size_t nDir = strLog.find(strSaving) + strSaving.size();
    const std::filesystem::path pathSaveDir = strLog.substr(nDir, strLog.find('\n', nDir) - nDir);
    ASSERT_TRUE(std::filesystem::is_directory(pathSaveDir)) << pathSaveDir;

    ASSERT_TRUE(controller.Send(R"({"command":"stop_pocket"})"));
    ASSERT_TRUE(controller.WaitForMessage(Status("STOPPED"), 120s)) << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ(rCase.nExitCode, program.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());

    strLog = TempDir::ReadFile(ProgramLog());
    const std::vector<std::string> vecInOrder = {
        "Save given up: its pocket is stopping.", "the unfinished save's handle is handed back",
        "wrote into the save's folder as the server stopped",
        "Rescuing the given-up save written to '" + pathSaveDir.string() + "'"};
    const std::vector<std::size_t> vecPositions = PositionsInOrder(strLog, vecInOrder);
    for (std::size_t i = 0; i < vecInOrder.size(); ++i)
        EXPECT_NE(std::string::npos, vecPositions[i]) << "missing or out of order: " << vecInOrder[i] << "\n" << strLog;
    const std::string strRescued = TempDir::ReadFile(pathFailedSave);
    EXPECT_NE(std::string::npos, strRescued.find("save.dat")) << strLog;
    EXPECT_NE(std::string::npos, strRescued.find("written_on_stop.dat")) << strLog;
    EXPECT_FALSE(std::filesystem::exists(pathSaveDir));
    const std::vector<std::string>& vecReceived = controller.Received();
    ASSERT_LE(2u, vecReceived.size());
    EXPECT_EQ((std::vector<std::string> {Status("STOPPING"), Status("STOPPED")}),
              std::vector<std::string>(vecReceived.end() - 2, vecReceived.end()))
        << strLog;
    for (const std::string& strMessage : vecReceived)
        EXPECT_EQ(std::string::npos, strMessage.find(R"("type":"pocket_saved")")) << strMessage;
}

INSTANTIATE_TEST_SUITE_P(Cases, GivenUpSaveOnLibrarianPort, testing::ValuesIn(GIVEN_UP_SAVE_CASES),
                         [](const testing::TestParamInfo<GivenUpSaveCase>& rInfo)
                         { return std::string(rInfo.param.szName); });

// A suspend_pocket that comes while the pocket is still launching waits for READY: the launch
// goes on, the controller sees READY, then SUSPENDING and pocket_suspended, and the program ends.
TEST_F(PocketServerProgramOnLibrarianPort, ASuspendDuringTheLaunchIsCarriedOutOnceReady)
{
    const std::filesystem::path pathGate = m_dir / "start_gate";
    std::ofstream(ControlFile()) << "stop_ends_server=1\nstart_gate=" << pathGate.string() << "\n";
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartProgram(program, controller, m_strHash)) << TempDir::ReadFile(ProgramLog());
    // The pocket is made and its game server is starting.
    const std::filesystem::path pathWaiting = pathGate.string() + ".waiting";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(pathWaiting); }, 120s))
        << TempDir::ReadFile(ProgramLog());
    ASSERT_TRUE(controller.Send(R"({"command":"suspend_pocket"})"));
    ASSERT_TRUE(WaitFor([&] { return TempDir::ReadFile(ProgramLog()).find("Suspending....") != std::string::npos; }))
        << TempDir::ReadFile(ProgramLog());
    std::ofstream(pathGate).close();

    ASSERT_TRUE(controller.WaitForMessage(R"({"type":"pocket_suspended","playable_hash":")"))
        << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());
    const std::vector<std::string>& vecReceived = controller.Received();
    ASSERT_EQ(6u, vecReceived.size()) << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ((std::vector<std::string> {Status("DOWNLOADING"), Status("DOWNLOADED"), Status("LAUNCHING"),
                                         Status("READY"), Status("SUSPENDING")}),
              std::vector<std::string>(vecReceived.begin(), vecReceived.begin() + 5));
}

// save and stop_pocket back to back, a few times over (whether the save begins before the stop
// is a race): STOPPED is the last message, and every save folder left is one a pocket_saved named.
TEST_F(PocketServerProgramOnLibrarianPort, SaveThenStopSendsNothingAfterStoppedAndLeavesNoUnreportedSave)
{
    const std::filesystem::path pathSaves = ContentDir() / "prod" / ".savelayers";
    std::vector<std::string> vecReported;
    for (int nRound = 0; nRound < 3; ++nRound)
    {
        SCOPED_TRACE("round " + std::to_string(nRound));
        PocketControllerStandIn controller;
        PeerProcess program;
        ASSERT_TRUE(StartToReady(program, controller, m_strHash)) << TempDir::ReadFile(ProgramLog());
        ASSERT_TRUE(controller.Send(R"({"command":"save"})"));
        ASSERT_TRUE(controller.Send(R"({"command":"stop_pocket"})"));
        ASSERT_TRUE(controller.WaitForMessage(Status("STOPPED"))) << TempDir::ReadFile(ProgramLog());
        EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());
        // Whatever the program sent before it ended is taken in.
        while (controller.Receive(1s))
        {
        }
        EXPECT_EQ(Status("STOPPED"), controller.Received().back()) << TempDir::ReadFile(ProgramLog());
        for (const std::string& strMessage : controller.Received())
            if (strMessage.find(R"("type":"pocket_saved")") != std::string::npos)
                vecReported.push_back(strMessage);
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(pathSaves, ec))
    {
        const std::string strPath = R"("playable_path":")" + entry.path().string() + "\"";
        EXPECT_TRUE(std::any_of(vecReported.begin(), vecReported.end(),
                                [&](const std::string& strMessage)
                                { return strMessage.find(strPath) != std::string::npos; }))
            << entry.path() << " was never reported";
    }
}

namespace {

// An extension that hangs in one way, the limit that the program's test variable shortens for
// it, the commands that then answer their error, and how the program ends.
struct HungCase
{
    const char* szName;
    const char* szControl;  // the test extension's steering
    const char* szVariable; // the shortened limit
    bool bReady;            // whether the pocket gets to READY (and is then stopped)
    std::vector<std::pair<std::string, std::string>> vecCommands; // command, pocket_error text
    const char* szLastStatus;
    int nExitCode;
    const char* szLine;
};

// Named by its case in the test list.
void PrintTo(const HungCase& rCase, std::ostream* pStream)
{
    *pStream << rCase.szName;
}

class HungExtensionOnLibrarianPort : public PocketServerProgramFixture, public testing::WithParamInterface<HungCase>
{
};

const HungCase g_aHungCases[] = {
    {"ServerNeverStarts",
     "server_status=0\nstop_ends_server=1\n",
     "QM_TEST_SERVER_START_LIMIT_MS=2000",
     false,
     {},
     "FAILED",
     1,
     "The game server did not start within 2000 ms."},
    {"OperationsNeverEnd",
     "operation_status=0\nstop_ends_server=1\n",
     "QM_TEST_OPERATION_LIMIT_MS=1000",
     true,
     {{R"({"command":"add_user_session","session_token":"tok1","user_name":"alice"})",
       "Failed to join session token tok1 (name: alice) to session."},
      {R"({"command":"remove_user_session","session_token":"tok1"})",
       "Failed to remove session with token tok1 from pocket."},
      {R"({"command":"set_server_attribute","attribute_name":"mode","attribute_value":"7"})",
       "Failed to set server attribute mode to '7'."},
      {R"({"command":"set_user_attribute","session_token":"tok1","attribute_name":"team","attribute_value":"red"})",
       "Failed to set user attribute team for session tok1 to 'red'."}},
     "STOPPED",
     0,
     "The extension's status stayed 0 for longer than 1000 ms; no longer waiting."},
    {"ServerNeverStops",
     "stop_ends_server=0\n",
     "QM_TEST_SERVER_STOP_LIMIT_MS=2000",
     true,
     {},
     "STOPPED",
     1,
     "The game server did not stop within 2000 ms; going on without it."},
};

} // namespace

// Each wait on a hung extension ends at its limit: the commands answer their errors, the stop
// reaches STOPPED, a server that never runs is reported FAILED, and the program ends.
TEST_P(HungExtensionOnLibrarianPort, IsWaitedForOnlyWithinItsLimit)
{
    const HungCase& rCase = GetParam();
    std::ofstream(ControlFile()) << rCase.szControl;
    PocketControllerStandIn controller;
    PeerProcess program;
    if (rCase.bReady)
    {
        ASSERT_TRUE(StartToReady(program, controller, m_strHash, "p1", {rCase.szVariable}))
            << TempDir::ReadFile(ProgramLog());
        for (const auto& [strCommand, strError] : rCase.vecCommands)
        {
            ASSERT_TRUE(controller.Send(strCommand));
            EXPECT_TRUE(controller.WaitForMessage(R"({"type":"pocket_error","description":")" + strError + "\"}"))
                << strCommand << TempDir::ReadFile(ProgramLog());
        }
        ASSERT_TRUE(controller.Send(R"({"command":"stop_pocket"})"));
    }
    else
        ASSERT_TRUE(StartProgram(program, controller, m_strHash, "p1", {rCase.szVariable}));
    EXPECT_TRUE(controller.WaitForMessage(Status(rCase.szLastStatus), 120s)) << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ(rCase.nExitCode, program.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());
    EXPECT_NE(std::string::npos, TempDir::ReadFile(ProgramLog()).find(rCase.szLine)) << TempDir::ReadFile(ProgramLog());
    if (!rCase.bReady)
        for (const std::string& strMessage : controller.Received())
            EXPECT_NE(Status("READY"), strMessage);
}

INSTANTIATE_TEST_SUITE_P(Cases, HungExtensionOnLibrarianPort, testing::ValuesIn(g_aHungCases),
                         [](const testing::TestParamInfo<HungCase>& rInfo) { return std::string(rInfo.param.szName); });

// Texts of the controller's making (the pocket id, a command's name, a user's name) each with a
// line feed: every one stays on its log line, its line feed escaped.
TEST_F(PocketServerProgramOnLibrarianPort, ALineFeedInAControllersTextDoesNotStartALogLine)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartToReady(program, controller, m_strHash, "p1\\nFORGED pocket"))
        << TempDir::ReadFile(ProgramLog());
    ASSERT_TRUE(controller.Send(R"({"command":"no\nFORGED command"})"));
    ASSERT_TRUE(
        controller.Send(R"({"command":"add_user_session","session_token":"tok1","user_name":"u\nFORGED user"})"));
    const std::string strAdded = R"(Added session u\nFORGED user for tok1)";
    EXPECT_TRUE(WaitFor([&] { return TempDir::ReadFile(ProgramLog()).find(strAdded) != std::string::npos; }))
        << TempDir::ReadFile(ProgramLog());
    StopToExitZero(program, controller);

    const std::string strLog = TempDir::ReadFile(ProgramLog());
    for (const std::string& strLine : {std::string(R"(Pocket ID:        p1\nFORGED pocket)"),
                                       std::string(R"(Unknown pocket server command type: 'no\nFORGED command')")})
        EXPECT_NE(std::string::npos, strLog.find(strLine)) << strLine << "\n" << strLog;
    EXPECT_EQ(std::string::npos, strLog.find("\nFORGED")) << strLog;
}

namespace {

// A memcached that takes the pocket information's set and then never answers, or answers with a
// line that never ends.
struct BrokenMemcachedCase
{
    const char* szName;
    FakeMemcached::Answer objAnswer;
    // What the program logs about the reply: the text around the server's address.
    std::string strBeforeAddress;
    std::string strAfterAddress;
};

void PrintTo(const BrokenMemcachedCase& rCase, std::ostream* pStream)
{
    *pStream << rCase.szName;
}

class PocketServerProgramBrokenMemcachedOnLibrarianPort : public PocketServerProgramFixture,
                                                          public testing::WithParamInterface<BrokenMemcachedCase>
{
};

const BrokenMemcachedCase BROKEN_MEMCACHED_CASES[] = {
    {"NeverAnswers", {"", false, false}, "Timed out waiting for the reply from ", ""},
    {"NeverEndsItsLine", {"STORED", false, true}, "The reply from ",
     " is longer than " + std::to_string(CMemCacheConnection::MAX_REPLY_LINE_BYTES) + " bytes"},
};

} // namespace

// The listen thread is inside the set when stop_pocket arrives: the set is given up, the stop is
// answered as usual and the program ends.
TEST_P(PocketServerProgramBrokenMemcachedOnLibrarianPort, AStopIsAnsweredAndTheProgramEnds)
{
    FakeMemcached server;
    server.Script({GetParam().objAnswer});
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartProgram(program, controller, m_strHash, "p1", {}, server.Address()));
    ASSERT_TRUE(WaitFor([&] { return server.Sets() >= 1; })) << TempDir::ReadFile(ProgramLog());

    ASSERT_TRUE(controller.Send(R"({"command":"stop_pocket"})"));
    ASSERT_TRUE(controller.WaitForMessage(Status("STOPPING"), std::chrono::minutes(2)))
        << TempDir::ReadFile(ProgramLog());
    ASSERT_TRUE(controller.WaitForMessage(Status("STOPPED"), std::chrono::minutes(2)))
        << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ(0, program.WaitForExit(120)) << TempDir::ReadFile(ProgramLog());
    // The set failed as any other, and its connection was let go: the stop's own update of the
    // pocket information connected anew.
    const std::string strLog = TempDir::ReadFile(ProgramLog());
    EXPECT_NE(std::string::npos,
              strLog.find(GetParam().strBeforeAddress + server.Address() + GetParam().strAfterAddress))
        << strLog;
    EXPECT_NE(std::string::npos, strLog.find("Failed to set key /pocket-info/p1 at " + server.Address() + "."))
        << strLog;
    EXPECT_LE(2, server.Connections());
}

INSTANTIATE_TEST_SUITE_P(Memcached, PocketServerProgramBrokenMemcachedOnLibrarianPort,
                         testing::ValuesIn(BROKEN_MEMCACHED_CASES),
                         [](const testing::TestParamInfo<BrokenMemcachedCase>& rInfo) { return rInfo.param.szName; });

namespace {

class PocketServerProgramLinkTest : public PocketServerProgramLinkFixture
{
protected:
    static constexpr char SZ_ANSWER[] = "Invalid JSON command: ";

    // The program started for the controller and answering it.
    void StartAnswering(PeerProcess& rProgram, PocketControllerStandIn& rController,
                        const std::vector<std::string>& vecEnv = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartWithMemcached(rProgram, rController, vecEnv));
        ASSERT_TRUE(rController.Send("not a command"));
        ASSERT_TRUE(rController.WaitForMessage(SZ_ANSWER)) << TempDir::ReadFile(ProgramLog());
    }
    // A text longer than the program's reader takes: the messaging library drops the link and
    // does not make it again, so the program makes a new one of its own.
    static bool SendTooLong(PocketControllerStandIn& rController)
    {
        return rController.Send(R"({"command":")" + std::string(2 << 20, 'x') + R"("})");
    }
    // A text sent while the link is made anew may go down with the old link, so it is sent again
    // until it is answered, within the bound.
    static bool AnsweredOnTheNewLink(PocketControllerStandIn& rController,
                                     std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (!rController.SendWhenLinked("still not a command", 2s))
                continue;
            if (rController.WaitForMessage(SZ_ANSWER, 2s))
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(PocketServerProgramLinkTest, AMessageLongerThanTheReaderTakesIsDroppedAndCommandsAreStillAnswered)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    const std::filesystem::path pathLog = ProgramLog();
    ASSERT_NO_FATAL_FAILURE(StartAnswering(program, controller));

    ASSERT_TRUE(SendTooLong(controller));
    EXPECT_TRUE(AnsweredOnTheNewLink(controller)) << TempDir::ReadFile(pathLog);
    EXPECT_TRUE(program.IsRunning());
    // The long text never reached the reader.
    for (const std::string& strMessage : controller.Received())
        EXPECT_EQ(std::string::npos, strMessage.find("longer than the limit")) << strMessage.substr(0, 200);
}

// Every switch-off of the reader of the link's events held well past the reader's own waits, as
// a listen thread descheduled at that moment is held: the new link of the program's own and the
// program's end still switch it off, the text after the new link is answered, and the stop ends
// the program.
TEST_F(PocketServerProgramLinkTest, ALateSwitchOffOfTheLinksEventsHoldsUpNeitherANewLinkNorTheEnd)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    const std::filesystem::path pathLog = ProgramLog();
    ASSERT_NO_FATAL_FAILURE(StartAnswering(
        program, controller, {"LD_PRELOAD=" QM_DELAY_MONITOR_STOP_LIBRARY, "QM_DELAY_MONITOR_STOP_MS=1500"}));

    ASSERT_TRUE(SendTooLong(controller));
    ASSERT_TRUE(AnsweredOnTheNewLink(controller)) << TempDir::ReadFile(pathLog);
    EXPECT_NE(std::string::npos, TempDir::ReadFile(pathLog).find("delay-monitor-stop: holding"))
        << TempDir::ReadFile(pathLog);
    ASSERT_TRUE(controller.Send(R"({"command":"stop_pocket"})"));
    EXPECT_TRUE(controller.WaitForMessage(R"({"type":"pocket_status","status":"STOPPED"})"))
        << TempDir::ReadFile(pathLog);
    EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(pathLog);
}

// No thread can be made when the program makes a new link of its own (a process limit on
// threads): the new link's event reader does not start, the controller is given up with a line,
// and the program ends with a status of its own.
TEST_F(PocketServerProgramLinkTest, ANewLinkWhoseEventReaderCannotStartGivesUpTheControllerWithALine)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    const std::filesystem::path pathLog = ProgramLog();
    const std::filesystem::path pathRefuseThreads = m_dir / "refuse_threads";
    ASSERT_NO_FATAL_FAILURE(StartAnswering(program, controller,
                                           {"LD_PRELOAD=" QM_FAIL_THREADS_LIBRARY,
                                            "QM_FAIL_THREADS_FILE=" + pathRefuseThreads.string()}));

    std::ofstream(pathRefuseThreads).close();
    ASSERT_TRUE(SendTooLong(controller));
    EXPECT_EQ(1, program.WaitForExit(60)) << TempDir::ReadFile(pathLog);
    const std::string strLog = TempDir::ReadFile(pathLog);
    for (const char* szLine : {"Unable to start the reader of the link's events: Resource temporarily unavailable",
                               "No new link to the controller could be made: the controller is given up.",
                               "Pocket server ended with status "})
        EXPECT_NE(std::string::npos, strLog.find(szLine)) << szLine << "\n" << strLog;
}

// The variables through which tests shorten the waits on the extension take only a whole number
// of milliseconds up to the limit they shorten: anything else ends the program at once with a line.
TEST_F(PocketServerProgramLinkTest, AWrongTestLimitVariableEndsItAtOnce)
{
    PocketControllerStandIn controller;
    for (const char* szSetting :
         {"QM_TEST_SERVER_STOP_LIMIT_MS=0", "QM_TEST_SERVER_START_LIMIT_MS=12ms",
          "QM_TEST_OPERATION_LIMIT_MS=", "QM_TEST_OPERATION_LIMIT_MS=-5", "QM_TEST_SERVER_STOP_LIMIT_MS=60001"})
    {
        const std::string strSetting(szSetting);
        const std::size_t nEquals = strSetting.find('=');
        PeerProcess program;
        const std::filesystem::path pathLog = m_dir / "wrong.log";
        ASSERT_TRUE(program.Start({QM_POCKET_SERVER_PROGRAM, std::to_string(controller.Port()), "127.0.0.1:1"}, pathLog,
                                  {strSetting}));
        EXPECT_EQ(1, program.WaitForExit(60)) << strSetting;
        const std::string strLog = TempDir::ReadFile(pathLog);
        EXPECT_NE(std::string::npos,
                  strLog.find(strSetting.substr(0, nEquals) + " must be a whole number of milliseconds from 1 to "))
            << strLog;
        EXPECT_NE(std::string::npos, strLog.find(", not '" + strSetting.substr(nEquals + 1) + "'")) << strLog;
    }
}

// A controller that stops reading: once its queue is full, what cannot go out within the send
// time-out is dropped with a line, and commands are still handled (a stop ends the program).
TEST_F(PocketServerProgramLinkTest, AControllerThatStopsReadingHasMessagesDroppedAndCommandsStillHandled)
{
    PocketControllerStandIn controller(true);
    PeerProcess program;
    const std::filesystem::path pathLog = ProgramLog();
    ASSERT_NO_FATAL_FAILURE(StartWithMemcached(program, controller));
    // Each text is answered with a pocket_error that is never read, until the queues between the
    // two are full.
    const std::string strDropped = "Dropped the pocket_error message: the controller did not take it within ";
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    bool bDropped = false;
    while (!bDropped && std::chrono::steady_clock::now() < deadline)
    {
        for (int nText = 0; nText < 200; ++nText)
            ASSERT_TRUE(controller.Send("not a command")) << TempDir::ReadFile(pathLog).substr(0, 4000);
        bDropped = TempDir::ReadFile(pathLog).find(strDropped) != std::string::npos;
    }
    ASSERT_TRUE(bDropped);
    ASSERT_TRUE(controller.Send(R"({"command":"stop_pocket"})"));
    EXPECT_EQ(0, program.WaitForExit(120));
    EXPECT_NE(std::string::npos, TempDir::ReadFile(pathLog).find("Pocket server ended: stopped"));
    // The controller never read again, so the stop's statuses went without waiting, and say so.
    const std::string strLog = TempDir::ReadFile(pathLog);
    const std::string strAtOnce = ") at once: the controller has taken nothing";
    EXPECT_TRUE(strLog.find("Dropped the pocket_status message (STOPPING" + strAtOnce) != std::string::npos ||
                strLog.find("Dropped the pocket_status message (STOPPED" + strAtOnce) != std::string::npos)
        << strLog.substr(0, 4000);
}
