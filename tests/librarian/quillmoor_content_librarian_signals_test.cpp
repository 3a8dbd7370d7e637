// The librarian program inside a busy host's signals: every thread of it is sent a signal that a
// handler doing nothing takes, every millisecond, with SA_RESTART and without. A signal is not a
// failure: the install runs to its end, requests are answered after it, and Quit ends the program.

#include "LibrarianProgramFixture.h"

#include "support/InstalledContentCheck.h"
#include "support/SignalStormPreload.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SignalStormOnLibrarianPort : public LibrarianProgramFixture, public testing::WithParamInterface<SignalStormCase>
{
protected:
    std::string Log() const { return TempDir::ReadFile(m_dir / "librarian.log"); }
};

TEST_P(SignalStormOnLibrarianPort, InstallsAnswersAndQuits)
{
    const MadeLayer base = ContentMaker::GenerateLayer("base", 7, 3, 3, 20000);
    Publish("1.0", {base});
    const CCWProductRef pointer(CKRString("demo"));
    PeerProcess program;
    ASSERT_TRUE(StartProgram(program, "librarian.log", SignalStormEnvironment(GetParam()))) << Log();
    ASSERT_TRUE(program.IsRunning()) << "another librarian answers on the port";
    const pid_t pid = program.Pid();

    const std::int32_t nStatus = StatusPetition(pointer);
    ASSERT_GE(nStatus, 0);
    ASSERT_EQ(CHANGE_STATE_READY_TO_START, WaitForState(nStatus, CHANGE_STATE_READY_TO_START).GetState()) << Log();
    const std::int32_t nAuthorize = AuthorizePetition(pointer);
    ASSERT_GE(nAuthorize, 0);
    ASSERT_EQ(CHANGE_STATE_FINISHED, WaitForState(nAuthorize, CHANGE_STATE_FINISHED).GetState()) << Log();
    for (const std::string& strProblem : InstalledContentCheck::InstalledExactly(ProductDir(), {base}))
        ADD_FAILURE() << strProblem;

    // Still listening once the install is done.
    std::string strReply;
    EXPECT_TRUE(m_client.Exchange(R"({"type":"Test","payload":"up"})", strReply)) << m_client.GetError() << Log();
    EXPECT_EQ(R"({"type":"Test","payload":"UP"})", strReply);
    for (const std::int32_t nToken : {nStatus, nAuthorize})
        EXPECT_TRUE(m_client.RequestPetitionForget(nToken)) << m_client.GetError();
    bool bWillQuit = false;
    ASSERT_TRUE(m_client.RequestQuit(&bWillQuit)) << m_client.GetError() << Log();
    EXPECT_TRUE(bWillQuit);
    EXPECT_EQ(0, program.WaitForExit(60)) << Log();

    const std::string strLog = Log();
    EXPECT_NE(std::string::npos, strLog.find(SignalStormSentLine(pid, SIGNAL_STORM_ENOUGH))) << strLog;
    EXPECT_EQ(std::vector<std::string> {}, SignalStormFailures(strLog)) << strLog;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalStormOnLibrarianPort, testing::ValuesIn(SIGNAL_STORM_CASES),
                         testing::PrintToStringParamName());

} // namespace
