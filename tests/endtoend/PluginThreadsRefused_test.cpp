// The plug-in in a host program that cannot make new threads for a while, as under a process
// limit on threads: the object whose work needed a thread shows its error, nothing aborts, and
// once threads can be made again a new object works.

#include "PlayerMachine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class PluginThreadsRefusedOnLibrarianPort : public PlayerMachine
{
protected:
    // While this file exists the host program gets no new thread.
    std::filesystem::path RefuseFile() const { return m_dir / "refuse-threads"; }
    void StartRefusableHost(HostProgramSession& rHost)
    {
        StartHost(rHost, "host.log", {},
                  {std::string("LD_PRELOAD=") + QM_FAIL_THREADS_LIBRARY, "QM_FAIL_THREADS_FILE=" + RefuseFile().string()});
    }
};

TEST_F(PluginThreadsRefusedOnLibrarianPort, AnUpdateWhosePetitionThreadCannotStartShowsItsErrorAndANewOneWorks)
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

    // Threads again: a new object for the same pointer gets its status, and the failed one keeps
    // its error.
    std::filesystem::remove(RefuseFile());
    EmbedUpdate(host, "u2", strURL);
    ASSERT_TRUE(WaitForAnswer(host, "u2", "isReady", true)) << host.Log();
    EXPECT_EQ(host.Call("u2", "hasErrors"), false) << host.Log();
    EXPECT_EQ(host.Call("u", "hasErrors"), true);
    ASSERT_EQ(host.Step("destroy u"), std::vector<nlohmann::json> {});
    ASSERT_EQ(host.Step("destroy u2"), std::vector<nlohmann::json> {});
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

} // namespace
