// The host program inside a busy host's signals: every thread of it, the game's extension's
// included, is sent a signal that a handler doing nothing takes, every millisecond, with
// SA_RESTART and without. A signal is not a failure: the program starts to READY, answers
// commands, saves, and stop_pocket ends it in STOPPED with 0.
#include "PocketServerProgramFixture.h"
#include "support/SignalStormPreload.h"
#include "support/WaitFor.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

class PocketServerSignalStormOnLibrarianPort : public PocketServerProgramFixture,
                                               public testing::WithParamInterface<SignalStormCase>
{
protected:
    std::string Log() const { return TempDir::ReadFile(ProgramLog()); }
    // True once the pocket's information in memcached holds the text.
    bool InfoHolds(const std::string& strPart)
    {
        return WaitFor([&] {
            const std::optional<std::string> optInfo = m_memcached.Get("/pocket-info/p1");
            return optInfo && optInfo->find(strPart) != std::string::npos;
        });
    }
};

} // namespace

TEST_P(PocketServerSignalStormOnLibrarianPort, StartsToReadyAnswersSavesAndStops)
{
    std::ofstream(ControlFile()) << "stop_ends_server=1\nkeeps_state=1\nserver_attribute=mode\n";
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartToReady(program, controller, m_strHash, "p1", SignalStormEnvironment(GetParam()))) << Log();
    const pid_t pid = program.Pid();

    // Each command is carried out, and one that is not a command is answered.
    ASSERT_TRUE(controller.Send(R"({"command":"add_user_session","session_token":"tok1","user_name":"alice"})"));
    EXPECT_TRUE(InfoHolds(R"("user_name":"alice")")) << Log();
    ASSERT_TRUE(controller.Send(R"({"command":"set_server_attribute","attribute_name":"mode","attribute_value":"7"})"));
    EXPECT_TRUE(InfoHolds(R"("mode":{"value":7)")) << Log();
    ASSERT_TRUE(controller.Send("not a command"));
    EXPECT_TRUE(controller.WaitForMessage("Invalid JSON command: ")) << Log();

    ASSERT_TRUE(controller.Send(R"({"command":"save"})"));
    ASSERT_TRUE(controller.WaitForMessage(R"("type":"pocket_saved")")) << Log();
    const std::filesystem::path pathSaves = ContentDir() / "prod" / ".savelayers";
    EXPECT_FALSE(std::filesystem::is_empty(pathSaves)) << Log();

    StopToExitZero(program, controller);
    const std::string strLog = Log();
    EXPECT_NE(std::string::npos, strLog.find(SignalStormSentLine(pid, SIGNAL_STORM_ENOUGH))) << strLog;
    EXPECT_EQ(std::vector<std::string> {}, SignalStormFailures(strLog)) << strLog;
}

INSTANTIATE_TEST_SUITE_P(Signals, PocketServerSignalStormOnLibrarianPort, testing::ValuesIn(SIGNAL_STORM_CASES),
                         testing::PrintToStringParamName());
