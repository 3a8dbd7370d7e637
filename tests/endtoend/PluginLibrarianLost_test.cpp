// The update object when its librarian is lost: killed during an install, or nowhere to be found.
// These waits are the client's real ones (a second before it starts the librarian, then windows
// doubling up to the object's time-out), so there is one test for each kind of loss.

#include "LibrarianRestart.h"
#include "PlayerMachine.h"

#include "support/InstalledContentCheck.h"

#include <gtest/gtest.h>

namespace {

class PluginLibrarianLostOnLibrarianPort : public PlayerMachine
{
};

TEST_F(PluginLibrarianLostOnLibrarianPort, KilledDuringAnInstallItIsStartedAgainAndANewPageFinishes)
{
    // Content that takes the slow chunk server some seconds, in several chunks, so the kill
    // comes while archives are still on their way.
    m_vecLayers = {ContentMaker::GenerateLayer("base", 43, 4, 2, 200000)};
    Publish(m_vecLayers);
    UseChunkServer(m_nginx.SlowURL());
    HostProgramSession host;
    StartHost(host, "host.log");
    const std::string strURL = UpdateDescriptorURL();
    EmbedUpdate(host, "u", strURL);
    ASSERT_TRUE(WaitForAnswer(host, "u", "isReady", true)) << host.Log();
    EXPECT_EQ(host.Call("u", "startUpdating"), true);
    ASSERT_TRUE(WaitFor([&] { return host.Call("u", "getBytesDownloaded").get<std::uint64_t>() > 0; },
                        std::chrono::seconds(60)))
        << host.Log();
    ASSERT_EQ(host.Call("u", "hasFinished"), false) << "the install ended before the kill";

    const pid_t pidKilled = LibrarianPid();
    ASSERT_GT(pidKilled, 0);
    StopLibrarian(SIGKILL);
    UseChunkServer(m_nginx.URL(TestCerts::CERT_VALID));

    // The object's next status request has no reply: it starts the librarian again, which knows
    // nothing of the petition, and the page sees the error.
    ASSERT_TRUE(WaitForAnswer(host, "u", "hasErrors", true)) << host.Log();
    EXPECT_EQ(host.Call("u", "hasFinished"), false);
    const pid_t pidStarted = LibrarianPid();
    EXPECT_GT(pidStarted, 0);
    EXPECT_NE(pidStarted, pidKilled);
    // Started again at least once. On a loaded machine a librarian still starting may miss the
    // client's window, which then starts another; that one finds the port taken and ends, and
    // the one running is the one the page keeps using (checked below).
    EXPECT_GE(Count(host.Log(), "Launching content librarian."), 2u) << host.Log();

    // A new page's object costs the install anew, and its startUpdating finishes it.
    ASSERT_EQ(host.Step("destroy u"), std::vector<nlohmann::json> {});
    EmbedUpdate(host, "u2", strURL);
    ASSERT_TRUE(WaitForAnswer(host, "u2", "isReady", true)) << host.Log();
    EXPECT_EQ(host.Call("u2", "startUpdating"), true);
    ASSERT_TRUE(WaitForInstallEnd(host, "u2")) << host.Log();
    EXPECT_EQ(host.Call("u2", "hasFinished"), true) << host.Log();
    EXPECT_EQ(host.Call("u2", "getProgress"), 100);
    EXPECT_EQ(InstalledContentCheck::InstalledExactly(ProductDir(), m_vecLayers), std::vector<std::string> {});
    EXPECT_EQ(LibrarianPid(), pidStarted);
    ASSERT_EQ(host.Step("destroy u2"), std::vector<nlohmann::json> {});
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

// The librarian is killed while a page's object follows its status petition, and started again;
// another client's install, petitioned first, finishes. The object's old token is not that
// petition: the page sees the error it sees for any token the librarian does not know, never
// the other install's end.
TEST_F(PluginLibrarianLostOnLibrarianPort, RestartedWhileAnotherClientPetitionsFirstThePageSeesItsError)
{
    using namespace LibrarianRestart;
    const std::vector<MadeLayer> vecOther = {ContentMaker::GenerateLayer("fen", 44, 1, 2, 3000)};
    PublishProduct("Fenland", "fenland-live", vecOther);
    HostProgramSession host;
    StartHost(host, "host.log");
    EmbedUpdate(host, "u", UpdateDescriptorURL());
    ASSERT_TRUE(WaitForAnswer(host, "u", "isReady", true)) << host.Log();
    ASSERT_EQ(host.Call("u", "hasErrors"), false) << host.Log();
    ASSERT_EQ(host.Call("u", "shouldUpdate"), true);
    const std::int32_t nOldToken = FirstToken(host.Log());
    ASSERT_GE(nOldToken, 0) << host.Log();

    HeldStill held(host.Pid());
    StopLibrarian(SIGKILL);
    ASSERT_EQ(LibrarianPid(), -1);
    PeerProcess librarian;
    const std::filesystem::path pathLog = m_dir / "librarian2.log";
    ASSERT_TRUE(StartLibrarianProgram(librarian, pathLog)) << TempDir::ReadFile(pathLog);
    const CQuillmoorLib::Scope registries;
    CLibrarianSocketClient other(LIBRARIAN_PORT, std::chrono::seconds(30));
    std::int32_t nOtherToken = -1;
    ASSERT_TRUE(other.PetitionAuthorizeInstallCWProductRef(&nOtherToken, CCWProductRef("fenland-live"),
                                                           CCWConnectData("127.0.0.1", m_warehouse.Port(), {}), false))
        << other.GetError();
    EXPECT_GT(nOtherToken, nOldToken);
    ASSERT_EQ(CHANGE_STATE_FINISHED, WaitForState(other, nOtherToken, CHANGE_STATE_FINISHED).GetState())
        << TempDir::ReadFile(pathLog);
    held.Release();

    // The object's next poll after the librarian's answer, whichever end it shows.
    ASSERT_TRUE(WaitFor([&] { return host.Call("u", "hasErrors") == true || host.Call("u", "hasFinished") == true; },
                        std::chrono::seconds(60)))
        << host.Log();
    EXPECT_EQ(host.Call("u", "hasErrors"), true);
    EXPECT_EQ(host.Call("u", "hasFinished"), false);
    EXPECT_EQ(host.Call("u", "isReady"), true);
    EXPECT_EQ(host.Call("u", "shouldUpdate"), true);
    EXPECT_NE(host.Call("u", "getProgress"), 100);
    // The other client's install is still its own, finished, until it forgets it.
    EXPECT_EQ(CHANGE_STATE_FINISHED, PetitionStatus(other, nOtherToken).GetState());
    EXPECT_TRUE(other.RequestPetitionForget(nOtherToken));

    ASSERT_EQ(host.Step("destroy u"), std::vector<nlohmann::json> {});
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

TEST_F(PluginLibrarianLostOnLibrarianPort, NoLibrarianToBeFoundEndsInAnErrorAfterTheWholeWait)
{
    // The host program alone in a folder, and the toolkit folder the registry names is empty.
    const std::filesystem::path pathAlone = m_dir / "alone" / HOST_PROGRAM_NAME;
    PlaceProgram(QM_PLUGIN_HOST_PROGRAM, pathAlone);
    HostProgramSession host;
    StartHost(host, "host.log", pathAlone);
    EmbedUpdate(host, "u", UpdateDescriptorURL());
    // The status request waits its second, looks for the librarian in both folders, then waits
    // out its doubling windows to the object's time-out.
    ASSERT_TRUE(WaitForAnswer(host, "u", "hasErrors", true)) << host.Log();
    EXPECT_EQ(host.Call("u", "isReady"), true);
    EXPECT_EQ(host.Call("u", "hasFinished"), false);
    EXPECT_EQ(host.Call("u", "shouldUpdate"), true);
    const std::string strLog = host.Log();
    EXPECT_EQ(Count(strLog, "Launching content librarian."), 1u) << strLog;
    EXPECT_NE(strLog.find("Looking for content librarian at: " + (pathAlone.parent_path() / LIBRARIAN_NAME).string()),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("Looking for content librarian at: " + (ToolkitDir() / LIBRARIAN_NAME).string()),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("Failed to find the content librarian executable in either the executable directory or the "
                          "toolkit directory."),
              std::string::npos)
        << strLog;
    EXPECT_EQ(Count(strLog, "Timed out waiting for response."), 1u) << strLog;
    EXPECT_EQ(LibrarianPid(), -1);
    ASSERT_EQ(host.Step("destroy u"), std::vector<nlohmann::json> {});
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

} // namespace
