// The plug-in inside a browser's signals: every thread of the host program is sent a signal that a
// handler doing nothing takes, every millisecond, with SA_RESTART and without. A signal is not a
// failure: the update object's install finishes, the game object starts its client and shows the
// game, and tells the client to quit when it is destroyed. The stand-in game client, which the
// plug-in starts, inherits the storm. The librarian, which has a storm test of its own, runs beside
// them without one.

#include "PluginGameMachine.h"

#include "support/InstalledContentCheck.h"
#include "support/SignalStormPreload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PluginSignalStormOnLibrarianAndGameClientPorts : public PluginGameMachine,
                                                       public testing::WithParamInterface<SignalStormCase>
{
};

TEST_P(PluginSignalStormOnLibrarianAndGameClientPorts, InstallsStartsTheGameAndTellsItsClientToQuit)
{
    m_vecLayers.push_back(BinLayer());
    PublishProduct(PRODUCT, POINTER, m_vecLayers, ContentMaker::EXTENSION_PATH);
    const std::vector<std::string> vecEnv = SignalStormEnvironment(GetParam());
    // Started as the plug-in would start it, so the plug-in finds it running: what is tested here is
    // the plug-in's waits, not its launch of the librarian.
    PeerProcess librarian;
    ASSERT_TRUE(StartLibrarianProgram(librarian, m_dir / "librarian.log"));
    HostProgramSession host;
    StartHost(host, "host.log", {}, vecEnv);
    if (HasFatalFailure())
        return;

    Install(host, UpdateDescriptorURL());
    if (HasFatalFailure())
        return;
    EXPECT_EQ(InstalledContentCheck::InstalledExactly(ProductDir(), m_vecLayers), std::vector<std::string> {});

    EmbedGame(host, "g", GameDescriptor(PRODUCT, "main"), 640, 480);
    ASSERT_TRUE(WaitForPaint(host, "g", STARTED)) << host.Log();
    const pid_t pidClient = ProgramPid(GameClientPath());
    ASSERT_NE(pidClient, -1);
    ASSERT_EQ(host.Step("destroy g"), std::vector<nlohmann::json> {});
    EXPECT_TRUE(WaitForMessage(0, "{\"type\":\"quit\"}")) << host.Log();
    EXPECT_TRUE(WaitFor([&] { return ProgramPid(GameClientPath()) == -1; })) << host.Log();
    const pid_t pidHost = host.Pid();
    EXPECT_EQ(host.Finish(), 0) << host.Log();

    const std::string strLog = host.Log();
    EXPECT_NE(strLog.find(SignalStormSentLine(pidHost, SIGNAL_STORM_ENOUGH)), std::string::npos) << strLog;
    // The client, whose standard error is the host's, took its share while it ran.
    EXPECT_NE(strLog.find(SignalStormSentLine(pidClient, 10)), std::string::npos) << strLog;
    EXPECT_EQ(SignalStormFailures(strLog), std::vector<std::string> {}) << strLog;
}

INSTANTIATE_TEST_SUITE_P(Signals, PluginSignalStormOnLibrarianAndGameClientPorts, testing::ValuesIn(SIGNAL_STORM_CASES),
                         testing::PrintToStringParamName());

} // namespace
