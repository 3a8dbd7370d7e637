// The host program end to end: the controller stand-in, Debian's memcached, the real librarian
// with the warehouse's content; start_pocket to READY, then stop_pocket to STOPPED or
// suspend_pocket to pocket_suspended, and exit 0.
#include "PocketServerProgramFixture.h"
#include "krcommon/platform/KnownFolders.h"
#include "quillmoor/pocketserver/CMemCacheConnection.h"
#include "support/FakeMemcached.h"
#include "support/WaitFor.h"

#include <filesystem>
#include <fstream>
#include <optional>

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
    ASSERT_TRUE(StartProgram(program, controller, m_strHash, "p1", server.Address()));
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

// The program and its controller with no pocket started: it answers commands without the
// librarian, the warehouse or content.
class PocketServerProgramLinkTest : public testing::Test
{
protected:
    TempDir m_dir;
    MemcachedPeer m_memcached {m_dir / "memcached"};
};

} // namespace

TEST_F(PocketServerProgramLinkTest, AMessageLongerThanTheReaderTakesIsDroppedAndCommandsAreStillAnswered)
{
    ASSERT_TRUE(m_memcached.Start()) << m_memcached.Error();
    PocketControllerStandIn controller;
    PeerProcess program;
    const std::filesystem::path pathLog = m_dir / "pocket_server.log";
    ASSERT_TRUE(program.Start({QM_POCKET_SERVER_PROGRAM, std::to_string(controller.Port()), m_memcached.Address()},
                              pathLog));
    const std::string strAnswer = "Invalid JSON command: ";
    ASSERT_TRUE(controller.Send("not a command"));
    ASSERT_TRUE(controller.WaitForMessage(strAnswer)) << TempDir::ReadFile(pathLog);

    ASSERT_TRUE(controller.Send(R"({"command":")" + std::string(2 << 20, 'x') + R"("})"));
    // The link is made again after the drop; a text sent meanwhile may go down with the old
    // link, so it is sent again until it is answered.
    bool bAnswered = false;
    for (int nTry = 0; nTry < 30 && !bAnswered; ++nTry)
    {
        ASSERT_TRUE(controller.SendWhenLinked("still not a command"));
        bAnswered = controller.WaitForMessage(strAnswer, 2s);
    }
    EXPECT_TRUE(bAnswered) << TempDir::ReadFile(pathLog);
    EXPECT_TRUE(program.IsRunning());
    // The long text never reached the reader.
    for (const std::string& strMessage : controller.Received())
        EXPECT_EQ(std::string::npos, strMessage.find("longer than the limit")) << strMessage.substr(0, 200);
}
