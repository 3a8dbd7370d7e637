// The plug-in in a host program that cannot make new threads for a while, as under a process
// limit on threads: the object whose work needed a thread shows its error, nothing aborts, and
// once threads can be made again the work can be asked for again.

#include "PlayerMachine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* SZ_REFUSE_FILE = "refuse-threads";

// The host program, and the module in it, that get no new thread while the folder's file exists.
std::vector<std::string> RefusingEnvironment(const std::filesystem::path& pathRefuseFile)
{
    return {std::string("LD_PRELOAD=") + QM_FAIL_THREADS_LIBRARY, "QM_FAIL_THREADS_FILE=" + pathRefuseFile.string()};
}

// Objects that never reach the librarian or a game client, so no fixed port is bound.
class PluginThreadsRefused : public testing::Test
{
protected:
    static constexpr const char* GAME_MIME = "application/x-quillmoor-game";

    std::filesystem::path RefuseFile() const { return m_dir / SZ_REFUSE_FILE; }
    void StartRefusableHost(HostProgramSession& rHost)
    {
        ASSERT_TRUE(rHost.Start(QM_PLUGIN_HOST_PROGRAM, m_dir / "host.log", RefusingEnvironment(RefuseFile())));
    }

    TempDir m_dir;
};

// Without its plug-in thread the host program runs no step of the plug-in, and says why in
// every step's answer; it still reads the whole script and ends normally.
TEST_F(PluginThreadsRefused, AHostWithoutItsPluginThreadFailsEachStepAndExitsNormally)
{
    std::ofstream(RefuseFile()).close();
    HostProgramSession host;
    StartRefusableHost(host);
    for (const std::string& strStep :
         {std::string("load ") + QM_PLUGIN_MODULE, std::string("embed v application/x-quillmoor-version-check")})
    {
        const std::vector<nlohmann::json> vecLines = host.Step(strStep);
        ASSERT_EQ(vecLines.size(), 1u) << nlohmann::json(vecLines).dump();
        EXPECT_EQ(vecLines[0].value("step", ""), strStep);
        EXPECT_EQ(vecLines[0].value("error", "").rfind("Could not start the plug-in thread: ", 0), 0u)
            << vecLines[0].dump();
    }
    EXPECT_EQ(host.Finish(), 0) << host.Log();
    EXPECT_NE(host.Log().find("Could not start the plug-in thread: "), std::string::npos) << host.Log();
}

// A game object whose link thread cannot be made shows the failed start, as when the client
// reports one; the host program goes on and ends normally.
TEST_F(PluginThreadsRefused, AGameWhoseLinkThreadCannotStartShowsItFailedToStart)
{
    HostProgramSession host;
    StartRefusableHost(host);
    ASSERT_EQ(host.Step(std::string("load ") + QM_PLUGIN_MODULE), std::vector<nlohmann::json> {});
    const std::string strURL =
        "file://" + m_dir.WriteFile("page/g.qpd", "<?xml version=\"1.0\"?>\n<pocket id=\"g\"/>\n").string();

    std::ofstream(RefuseFile()).close();
    ASSERT_EQ(host.Step(std::string("embed g ") + GAME_MIME + " data=" + strURL), std::vector<nlohmann::json> {});
    ASSERT_EQ(host.Step("attach g 400 300"), std::vector<nlohmann::json> {});
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<nlohmann::json> vecLines = host.Step("paint g");
        return vecLines.size() == 1 && vecLines[0].value("text", "") == "Game failed to start.";
    })) << host.Log();
    EXPECT_NE(host.Log().find("Could not start the game client link thread: "), std::string::npos) << host.Log();

    std::filesystem::remove(RefuseFile());
    ASSERT_EQ(host.Step("destroy g"), std::vector<nlohmann::json> {});
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

class PluginThreadsRefusedOnLibrarianPort : public PlayerMachine
{
protected:
    // While this file exists the host program gets no new thread.
    std::filesystem::path RefuseFile() const { return m_dir / SZ_REFUSE_FILE; }
    void StartRefusableHost(HostProgramSession& rHost)
    {
        StartHost(rHost, "host.log", {}, RefusingEnvironment(RefuseFile()));
    }
};

TEST_F(PluginThreadsRefusedOnLibrarianPort,
       AnUpdateWhosePetitionThreadCannotStartShowsItsErrorAndInstallsWhenAskedAgainLater)
{
    HostProgramSession host;
    StartRefusableHost(host);
    const std::string strURL = UpdateDescriptorURL();

    std::ofstream(RefuseFile()).close();
    ASSERT_TRUE(std::filesystem::exists(RefuseFile()));
    ASSERT_EQ(host.Step(std::string("embed u ") + UPDATE_MIME + " data=" + strURL), std::vector<nlohmann::json> {});
    EXPECT_EQ(host.Call("u", "startUpdating"), true);
    ASSERT_EQ(host.Step("attach u 300 40"), std::vector<nlohmann::json> {});
    ASSERT_TRUE(WaitForAnswer(host, "u", "hasErrors", true)) << host.Log();
    EXPECT_EQ(host.Call("u", "hasFinished"), false);
    const std::string strLog = host.Log();
    EXPECT_NE(strLog.find("fail-threads: refused a thread"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Could not start the librarian request thread: "), std::string::npos) << strLog;

    // Asked again, the object still has no thread: the same error.
    EXPECT_EQ(host.Call("u", "startUpdating"), false);
    EXPECT_EQ(host.Call("u", "hasErrors"), true);

    // Threads again: the page asking once more gets the install, and a new object for the same
    // pointer finds it done.
    std::filesystem::remove(RefuseFile());
    EXPECT_EQ(host.Call("u", "startUpdating"), true);
    ASSERT_TRUE(WaitForInstallEnd(host, "u")) << host.Log();
    EXPECT_EQ(host.Call("u", "hasFinished"), true) << host.Log();
    EmbedUpdate(host, "u2", strURL);
    ASSERT_TRUE(WaitForAnswer(host, "u2", "isReady", true)) << host.Log();
    EXPECT_EQ(host.Call("u2", "hasFinished"), true) << host.Log();
    ASSERT_EQ(host.Step("destroy u"), std::vector<nlohmann::json> {});
    ASSERT_EQ(host.Step("destroy u2"), std::vector<nlohmann::json> {});
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

} // namespace
