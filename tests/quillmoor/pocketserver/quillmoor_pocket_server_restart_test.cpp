// The host program and a controller that ends and is started again on the same port, as a
// controller process restarting does: the program answers the new controller every time, and what
// it sent while the controller was away reaches the controller once it is back, or is dropped
// with a line naming it.
#include "PocketServerProgramFixture.h"
#include "quillmoor/pocketserver/CControllerLink.h"
#include "support/HeldStill.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

const char SZ_NOT_A_COMMAND[] = "not a command";
const char SZ_NOT_A_COMMAND_ANSWER[] = "Invalid JSON command: ";
const char SZ_DROP_LINE[] = "The link to the controller was dropped; connecting again.";

// The hash of the save the first line about a message of the type names ("<type> message (save
// <hash>)"); empty when none does.
std::string SaveNamedIn(const std::string& strLog, const std::string& strType)
{
    const std::string strStart = strType + " message (save ";
    const std::size_t nAt = strLog.find(strStart);
    if (nAt == std::string::npos)
        return {};
    const std::size_t nHash = nAt + strStart.size();
    return strLog.substr(nHash, strLog.find(')', nHash) - nHash);
}

std::size_t CountOf(const std::string& strText, const std::string& strPart)
{
    std::size_t nCount = 0;
    for (std::size_t nAt = strText.find(strPart); nAt != std::string::npos; nAt = strText.find(strPart, nAt + 1))
        ++nCount;
    return nCount;
}

// How long each round of a test keeps the controller away; the rounds go through them in turn.
// Some are shorter than the program's wait before it makes a dropped link anew, some longer.
const std::chrono::milliseconds g_aOutages[] = {200ms, 500ms, 800ms, 1500ms, 2500ms};

// One restart of the controller: it closes, stays away for the round's outage and binds the same
// port again, and its text is answered. After a short outage it sends again once the program's
// wait before a new link of its own has passed, so a link of the program's that replaced the one
// the messaging library had already made again would show.
void RestartController(PocketControllerStandIn& rController, const std::filesystem::path& pathLog, int nRound)
{
    const std::chrono::milliseconds tdRelinkDelay(CControllerLink::RELINK_DELAY_MS);
    const std::chrono::milliseconds tdOutage = g_aOutages[nRound % std::size(g_aOutages)];
    SCOPED_TRACE("round " + std::to_string(nRound) + ", away " + std::to_string(tdOutage.count()) + " ms");
    rController.Close();
    std::this_thread::sleep_for(tdOutage);
    ASSERT_TRUE(rController.BindAgain());
    for (int nText = 0; nText < (tdOutage < tdRelinkDelay ? 2 : 1); ++nText)
    {
        if (nText == 1)
            std::this_thread::sleep_for(tdRelinkDelay + 300ms);
        ASSERT_TRUE(rController.Send(SZ_NOT_A_COMMAND)) << TempDir::ReadFile(pathLog);
        ASSERT_TRUE(rController.WaitForMessage(SZ_NOT_A_COMMAND_ANSWER, 20s)) << TempDir::ReadFile(pathLog);
    }
}

class PocketServerProgramRestartTest : public PocketServerProgramLinkFixture
{
};

std::size_t OpenDescriptors(pid_t pid)
{
    std::error_code ec;
    const std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
    return ec ? 0 : static_cast<std::size_t>(std::distance(it, std::filesystem::directory_iterator()));
}

std::size_t Threads(pid_t pid)
{
    const std::string strStatus = TempDir::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t nAt = strStatus.find("Threads:");
    return nAt == std::string::npos ? 0 : std::stoul(strStatus.substr(nAt + 8));
}

} // namespace

TEST_F(PocketServerProgramRestartTest, AControllerStartedAgainBeforeAPocketIsAnsweredEveryTime)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    const std::filesystem::path pathLog = ProgramLog();
    ASSERT_NO_FATAL_FAILURE(StartWithMemcached(program, controller));
    ASSERT_TRUE(controller.Send(SZ_NOT_A_COMMAND));
    ASSERT_TRUE(controller.WaitForMessage(SZ_NOT_A_COMMAND_ANSWER)) << TempDir::ReadFile(pathLog);

    for (int nRound = 0; nRound < 10; ++nRound)
        ASSERT_NO_FATAL_FAILURE(RestartController(controller, pathLog, nRound));
    ASSERT_TRUE(controller.Send(R"({"command":"stop_pocket"})"));
    EXPECT_TRUE(controller.WaitForMessage(R"({"type":"pocket_status","status":"STOPPED"})"))
        << TempDir::ReadFile(pathLog);
    EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(pathLog);
    // The library made every link again: no link of the program's own was needed.
    EXPECT_EQ(std::string::npos, TempDir::ReadFile(pathLog).find("making a new one")) << TempDir::ReadFile(pathLog);
}

// Restarts at once and after each outage of the table, in turn: nothing the program makes for a
// restart stays.
TEST_F(PocketServerProgramRestartTest, FiftyControllerRestartsLeaveDescriptorsAndThreadsWhereTheyWere)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    const std::filesystem::path pathLog = ProgramLog();
    ASSERT_NO_FATAL_FAILURE(StartWithMemcached(program, controller));
    const auto fnRestart = [&](int nRound) {
        controller.Close();
        if (nRound % 2 == 1)
            std::this_thread::sleep_for(g_aOutages[(nRound / 2) % std::size(g_aOutages)]);
        ASSERT_TRUE(controller.BindAgain());
        ASSERT_TRUE(controller.Send(SZ_NOT_A_COMMAND));
        ASSERT_TRUE(controller.WaitForMessage(SZ_NOT_A_COMMAND_ANSWER)) << TempDir::ReadFile(pathLog);
    };
    // One restart of each kind first, so whatever the first ones make for good is counted before.
    ASSERT_NO_FATAL_FAILURE(fnRestart(0));
    ASSERT_NO_FATAL_FAILURE(fnRestart(1));
    const std::size_t nDescriptors = OpenDescriptors(program.Pid());
    const std::size_t nThreads = Threads(program.Pid());
    ASSERT_LT(0u, nDescriptors);
    for (int nRound = 2; nRound < 52; ++nRound)
        ASSERT_NO_FATAL_FAILURE(fnRestart(nRound)) << "round " << nRound;
    EXPECT_EQ(nDescriptors, OpenDescriptors(program.Pid()));
    EXPECT_EQ(nThreads, Threads(program.Pid()));
    ASSERT_TRUE(controller.Send(R"({"command":"stop_pocket"})"));
    EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(pathLog);
    EXPECT_EQ(std::string::npos, TempDir::ReadFile(pathLog).find("making a new one")) << TempDir::ReadFile(pathLog);
}

namespace {

class PocketServerRestartOnLibrarianPort : public PocketServerProgramFixture
{
protected:
    std::filesystem::path StartGate() const { return m_dir / "start_gate"; }
    std::filesystem::path SaveGate() const { return m_dir / "save_gate"; }
    static std::filesystem::path Waiting(const std::filesystem::path& pathGate)
    {
        return pathGate.string() + ".waiting";
    }

    // The program started, its game server's start held at the test extension's gate (and every
    // save held at its own until that gate's file exists).
    void StartHeldAtLaunch(PeerProcess& rProgram, PocketControllerStandIn& rController)
    {
        std::ofstream(ControlFile()) << "stop_ends_server=1\nstart_gate=" << StartGate().string()
                                     << "\nsave_gate=" << SaveGate().string() << "\n";
        ASSERT_TRUE(StartProgram(rProgram, rController, m_strHash)) << TempDir::ReadFile(ProgramLog());
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Waiting(StartGate())); }, 120s))
            << TempDir::ReadFile(ProgramLog());
    }
    // The program started to READY and suspended, its save held at the test extension's gate.
    void StartSuspendHeldAtItsSave(PeerProcess& rProgram, PocketControllerStandIn& rController)
    {
        std::ofstream(ControlFile()) << "stop_ends_server=1\nsave_gate=" << SaveGate().string() << "\n";
        ASSERT_TRUE(StartToReady(rProgram, rController, m_strHash)) << TempDir::ReadFile(ProgramLog());
        ASSERT_TRUE(rController.Send(R"({"command":"suspend_pocket"})"));
        ASSERT_TRUE(rController.WaitForMessage(Status("SUSPENDING"))) << TempDir::ReadFile(ProgramLog());
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Waiting(SaveGate())); }))
            << TempDir::ReadFile(ProgramLog());
    }
    // Closes the controller and waits until the program has seen it go.
    void CloseAndAwaitTheDrop(PocketControllerStandIn& rController)
    {
        const std::size_t nDrops = CountOf(TempDir::ReadFile(ProgramLog()), SZ_DROP_LINE);
        rController.Close();
        ASSERT_TRUE(WaitFor([&] { return CountOf(TempDir::ReadFile(ProgramLog()), SZ_DROP_LINE) > nDrops; }))
            << TempDir::ReadFile(ProgramLog());
    }
    // Waits until the program has sent the message while its controller is away; the message is
    // named by the start of its description.
    void AwaitSentWhileAway(const std::string& strDescriptionStart)
    {
        ASSERT_TRUE(WaitFor([&] {
            const std::string strLog = TempDir::ReadFile(ProgramLog());
            const std::size_t nAt = strLog.find("The " + strDescriptionStart);
            return nAt != std::string::npos &&
                   strLog.find(" waits for the controller, which is away.", nAt) < strLog.find('\n', nAt);
        })) << TempDir::ReadFile(ProgramLog());
    }
};

} // namespace

// The controller restarted in each state of the pocket, held there by the test extension's
// gates: it is answered every time, each state goes on once released, and the pocket ends with
// the suspend.
TEST_F(PocketServerRestartOnLibrarianPort, AControllerRestartedInEachStateOfThePocketIsAnsweredEveryTime)
{
    const std::filesystem::path pathStartGate = StartGate();
    const std::filesystem::path pathSaveGate = SaveGate();
    const std::filesystem::path pathSaveWaiting = Waiting(pathSaveGate);
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_NO_FATAL_FAILURE(StartHeldAtLaunch(program, controller));
    // Round by round the outages of the table, three or two rounds in each state.
    int nRound = 0;
    const auto fnRestart = [&](int nRounds) {
        for (const int nEnd = nRound + nRounds; nRound < nEnd; ++nRound)
            ASSERT_NO_FATAL_FAILURE(RestartController(controller, ProgramLog(), nRound));
    };

    SCOPED_TRACE("launching");
    ASSERT_NO_FATAL_FAILURE(fnRestart(3));
    std::ofstream(pathStartGate).close();
    ASSERT_TRUE(controller.WaitForMessage(Status("READY"))) << TempDir::ReadFile(ProgramLog());

    SCOPED_TRACE("ready");
    ASSERT_NO_FATAL_FAILURE(fnRestart(3));

    SCOPED_TRACE("saving");
    ASSERT_TRUE(controller.Send(R"({"command":"save"})"));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(pathSaveWaiting); })) << TempDir::ReadFile(ProgramLog());
    ASSERT_NO_FATAL_FAILURE(fnRestart(2));
    std::ofstream(pathSaveGate).close();
    ASSERT_TRUE(controller.WaitForMessage(R"("type":"pocket_saved")")) << TempDir::ReadFile(ProgramLog());

    SCOPED_TRACE("suspending");
    std::filesystem::remove(pathSaveGate);
    std::filesystem::remove(pathSaveWaiting);
    ASSERT_TRUE(controller.Send(R"({"command":"suspend_pocket"})"));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(pathSaveWaiting); })) << TempDir::ReadFile(ProgramLog());
    ASSERT_NO_FATAL_FAILURE(fnRestart(2));
    std::ofstream(pathSaveGate).close();
    ASSERT_TRUE(controller.WaitForMessage(R"("type":"pocket_suspended")")) << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ(std::string::npos, TempDir::ReadFile(ProgramLog()).find("Dropped the"))
        << TempDir::ReadFile(ProgramLog());
}

// READY and a save's pocket_saved, each sent while the controller is away, reach it once it is
// back, once each and in the order sent.
TEST_F(PocketServerRestartOnLibrarianPort, WhatIsSentWhileTheControllerIsAwayReachesItOnceBack)
{
    const std::filesystem::path pathStartGate = StartGate();
    const std::filesystem::path pathSaveGate = SaveGate();
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_NO_FATAL_FAILURE(StartHeldAtLaunch(program, controller));
    ASSERT_TRUE(controller.WaitForMessage(Status("LAUNCHING"))) << TempDir::ReadFile(ProgramLog());

    ASSERT_NO_FATAL_FAILURE(CloseAndAwaitTheDrop(controller));
    std::ofstream(pathStartGate).close();
    ASSERT_NO_FATAL_FAILURE(AwaitSentWhileAway("pocket_status message (READY)"));
    // Away past the program's wait before a new link of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(CControllerLink::RELINK_DELAY_MS + 500));
    ASSERT_TRUE(controller.BindAgain());
    ASSERT_TRUE(controller.WaitForMessage(Status("READY"))) << TempDir::ReadFile(ProgramLog());

    ASSERT_TRUE(controller.Send(R"({"command":"save"})"));
    ASSERT_TRUE(controller.WaitForMessage(R"("type":"pocket_saving")")) << TempDir::ReadFile(ProgramLog());
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Waiting(pathSaveGate)); }))
        << TempDir::ReadFile(ProgramLog());
    ASSERT_NO_FATAL_FAILURE(CloseAndAwaitTheDrop(controller));
    std::ofstream(pathSaveGate).close();
    ASSERT_NO_FATAL_FAILURE(AwaitSentWhileAway("pocket_saved message (save "));
    ASSERT_TRUE(controller.BindAgain());
    ASSERT_TRUE(controller.WaitForMessage(R"("type":"pocket_saved")")) << TempDir::ReadFile(ProgramLog());

    StopToExitZero(program, controller);
    // The save's result named by its type alone: its hash and folder are the save's own.
    std::vector<std::string> vecReceived = controller.Received();
    for (std::string& strMessage : vecReceived)
        if (strMessage.rfind(R"({"type":"pocket_saved",)", 0) == 0)
            strMessage = "pocket_saved";
    EXPECT_EQ((std::vector<std::string> {Status("DOWNLOADING"), Status("DOWNLOADED"), Status("LAUNCHING"),
                                         Status("READY"), R"({"type":"pocket_saving"})", "pocket_saved",
                                         Status("STOPPING"), Status("STOPPED")}),
              vecReceived);
    EXPECT_EQ(std::string::npos, TempDir::ReadFile(ProgramLog()).find("Dropped the"))
        << TempDir::ReadFile(ProgramLog());
}

// A suspend that ends while the controller is away: the program waits for the controller before
// it ends; one that comes back takes pocket_suspended, one that never does leaves a line naming
// it. The program ends with 0 either way.
TEST_F(PocketServerRestartOnLibrarianPort, ASuspendEndedWhileTheControllerIsAwayWaitsForIt)
{
    const std::filesystem::path pathSaveGate = SaveGate();
    for (const bool bComesBack : {true, false})
    {
        SCOPED_TRACE(bComesBack ? "comes back" : "never comes back");
        std::filesystem::remove(pathSaveGate);
        std::filesystem::remove(Waiting(pathSaveGate));
        std::filesystem::remove(ProgramLog());
        PocketControllerStandIn controller;
        PeerProcess program;
        ASSERT_NO_FATAL_FAILURE(StartSuspendHeldAtItsSave(program, controller));

        ASSERT_NO_FATAL_FAILURE(CloseAndAwaitTheDrop(controller));
        std::ofstream(pathSaveGate).close();
        ASSERT_NO_FATAL_FAILURE(AwaitSentWhileAway("pocket_suspended message (save "));
        if (bComesBack)
        {
            ASSERT_TRUE(controller.BindAgain());
            ASSERT_TRUE(controller.WaitForMessage(R"({"type":"pocket_suspended","playable_hash":")"))
                << TempDir::ReadFile(ProgramLog());
        }
        EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());
        const std::string strLog = TempDir::ReadFile(ProgramLog());
        // A controller back before the pocket's end needs no wait.
        if (!bComesBack)
            EXPECT_NE(std::string::npos,
                      strLog.find("Waiting up to 5000 ms for the controller to come back; messages waiting for it: 1."))
                << strLog;
        // The save the line names is the one the program kept for the controller.
        const std::string strHash = SaveNamedIn(strLog, "pocket_suspended");
        ASSERT_FALSE(strHash.empty()) << strLog;
        const std::string strSave = "pocket_suspended message (save " + strHash + ")";
        EXPECT_EQ(!bComesBack,
                  strLog.find("Dropped the " + strSave + ": the controller did not come back for it within 5000 ms.") !=
                      std::string::npos)
            << strLog;
    }
}

// The listen thread held on every pass by a memcached that takes each set and never answers (held
// still: the kernel takes its connections and bytes): a controller that closes as a pass ends (at
// moments across the pass's wait for commands) and binds again 50 ms later is answered every time,
// and the program makes no link of its own.
TEST_F(PocketServerRestartOnLibrarianPort, AControllerRestartedWhileTheListenThreadIsHeldIsAnsweredEveryTime)
{
    const std::string strSetGivenUp = "Timed out waiting for the reply from " + m_memcached.Address();
    const HeldStill memcachedHeld(m_memcached.Pid());
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartProgram(program, controller, m_strHash)) << TempDir::ReadFile(ProgramLog());
    for (int nRound = 0; nRound < 20; ++nRound)
    {
        SCOPED_TRACE("round " + std::to_string(nRound));
        // A pass ends when its set is given up; the next one is held again.
        const std::size_t nGivenUp = CountOf(TempDir::ReadFile(ProgramLog()), strSetGivenUp);
        ASSERT_TRUE(WaitFor([&] { return CountOf(TempDir::ReadFile(ProgramLog()), strSetGivenUp) > nGivenUp; }, 60s))
            << TempDir::ReadFile(ProgramLog());
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * (nRound % 5)));
        controller.Close();
        std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(controller.BindAgain());
        ASSERT_TRUE(controller.Send(SZ_NOT_A_COMMAND)) << TempDir::ReadFile(ProgramLog());
        ASSERT_TRUE(controller.WaitForMessage(SZ_NOT_A_COMMAND_ANSWER, 20s)) << TempDir::ReadFile(ProgramLog());
    }
    ASSERT_TRUE(controller.Send(R"({"command":"stop_pocket"})"));
    EXPECT_TRUE(controller.WaitForMessage(Status("STOPPED"))) << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ(std::string::npos, TempDir::ReadFile(ProgramLog()).find("making a new one"))
        << TempDir::ReadFile(ProgramLog());
}

// A suspend that ends just as the controller goes away: pocket_suspended has reached the
// controller's socket, which closes without reading it and never comes back. Whether the
// controller got it cannot be known, and the line says so.
TEST_F(PocketServerRestartOnLibrarianPort, ASuspendEndedJustAsTheControllerWentAwayIsNamed)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_NO_FATAL_FAILURE(StartSuspendHeldAtItsSave(program, controller));

    std::ofstream(SaveGate()).close();
    ASSERT_TRUE(controller.WaitUntilSomethingArrives()) << TempDir::ReadFile(ProgramLog());
    controller.Close();
    EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());
    const std::string strLog = TempDir::ReadFile(ProgramLog());
    const std::string strHash = SaveNamedIn(strLog, "pocket_suspended");
    ASSERT_FALSE(strHash.empty()) << strLog;
    EXPECT_NE(std::string::npos,
              strLog.find("The pocket_suspended message (save " + strHash +
                          ") was on its way when the link to the controller dropped; whether the controller got it is "
                          "not known."))
        << strLog;
}
