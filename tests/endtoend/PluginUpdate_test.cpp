// The update object as a page sees it, through the host program and the real module, with no
// librarian running at first: the plug-in starts the real librarian beside the host program, which
// installs the product from the test warehouse and the HTTPS chunk server. The version check sees
// the product appear.

#include "PlayerMachine.h"

#include "support/InstalledContentCheck.h"

#include <gtest/gtest.h>

namespace {

class PluginUpdateOnLibrarianPort : public PlayerMachine
{
};

TEST_F(PluginUpdateOnLibrarianPort, StartsTheLibrarianInstallsTheProductAndTheVersionCheckSeesIt)
{
    ASSERT_EQ(LibrarianPid(), -1);
    HostProgramSession host;
    StartHost(host, "host.log");

    // Before the install neither the release nor its playable is there.
    ASSERT_EQ(host.Step(std::string("embed v ") + VERSION_CHECK_MIME), std::vector<nlohmann::json> {});
    EXPECT_EQ(host.Call("v", "getReleaseInstallState \"Moorland\" \"1.0\""), "MISSING");
    EXPECT_EQ(host.Call("v", "getPlayableInstallState \"Moorland\" \"1.0\" \"main\""), "MISSING");

    // The page's object opens its descriptor; the plug-in starts the librarian, whose status
    // petition answers with the cost of the content.
    const std::string strURL = UpdateDescriptorURL();
    EmbedUpdate(host, "u", strURL);
    ASSERT_TRUE(WaitForAnswer(host, "u", "isReady", true)) << host.Log();
    EXPECT_NE(LibrarianPid(), -1) << "the librarian beside the host program runs";
    EXPECT_NE(host.Log().find("Launching content librarian."), std::string::npos) << host.Log();
    std::uint64_t uBytesToInstall = 0;
    for (const MadeLayer& rLayer : m_vecLayers)
        uBytesToInstall += rLayer.uSize;
    EXPECT_EQ(host.Call("u", "getBytesToInstall"), uBytesToInstall);
    EXPECT_GT(host.Call("u", "getBytesToDownload").get<std::uint64_t>(), 0u);
    EXPECT_EQ(host.Call("u", "getProgress"), 0);
    EXPECT_EQ(host.Call("u", "shouldUpdate"), true);
    EXPECT_EQ(host.Call("u", "hasFinished"), false);
    EXPECT_EQ(host.Call("u", "hasErrors"), false);

    // Started, the install runs to its end; what the page reads of the progress never falls.
    EXPECT_EQ(host.Call("u", "startUpdating"), true);
    int nLastProgress = 0;
    bool bFell = false;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const nlohmann::json progress = host.Call("u", "getProgress");
            bFell = bFell || !progress.is_number() || progress.get<int>() < nLastProgress;
            nLastProgress = progress.is_number() ? progress.get<int>() : nLastProgress;
            return host.Call("u", "hasFinished") == true || host.Call("u", "hasErrors") == true;
        },
        std::chrono::seconds(120)))
        << host.Log();
    EXPECT_FALSE(bFell);
    EXPECT_EQ(host.Call("u", "hasErrors"), false) << host.Log();
    EXPECT_EQ(host.Call("u", "hasFinished"), true);
    EXPECT_EQ(host.Call("u", "getProgress"), 100);
    EXPECT_EQ(host.Call("u", "shouldUpdate"), false);
    EXPECT_EQ(host.Call("u", "getBytesInstalled"), uBytesToInstall);
    EXPECT_EQ(InstalledContentCheck::InstalledExactly(ProductDir(), m_vecLayers), std::vector<std::string> {});

    // The version check now finds the release and its playable, and no other release.
    EXPECT_EQ(host.Call("v", "getReleaseInstallState \"Moorland\" \"1.0\""), "INSTALLED");
    EXPECT_EQ(host.Call("v", "getPlayableInstallState \"Moorland\" \"1.0\" \"main\""), "INSTALLED");
    EXPECT_EQ(host.Call("v", "getPlayableInstallState \"Moorland\" \"\" \"main\""), "INSTALLED");
    EXPECT_EQ(host.Call("v", "getReleaseInstallState \"Moorland\" \"2.0\""), "MISSING");

    // A second page's object for the same pointer finds the install done, without a request to
    // the warehouse.
    ASSERT_EQ(host.Step("destroy u"), std::vector<nlohmann::json> {});
    const std::size_t nWarehouseRequests = m_warehouse.Requests().size();
    EmbedUpdate(host, "u2", strURL);
    ASSERT_TRUE(WaitForAnswer(host, "u2", "isReady", true)) << host.Log();
    EXPECT_EQ(host.Call("u2", "hasFinished"), true);
    EXPECT_EQ(host.Call("u2", "getProgress"), 100);
    EXPECT_EQ(host.Call("u2", "shouldUpdate"), false);
    EXPECT_EQ(m_warehouse.Requests().size(), nWarehouseRequests);
    ASSERT_EQ(host.Step("destroy u2"), std::vector<nlohmann::json> {});
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

// A page that starts the update as it loads, before the object has its window and descriptor:
// the object asks for the install itself once the descriptor is read.
TEST_F(PluginUpdateOnLibrarianPort, StartedBeforeItsDescriptorIsReadItInstallsOnceItIs)
{
    HostProgramSession host;
    StartHost(host, "host.log");
    ASSERT_EQ(host.Step(std::string("embed u ") + UPDATE_MIME + " data=" + UpdateDescriptorURL()),
              std::vector<nlohmann::json> {});
    EXPECT_EQ(host.Call("u", "startUpdating"), true);
    EXPECT_EQ(host.Call("u", "isReady"), false);
    ASSERT_EQ(host.Step("attach u 300 40"), std::vector<nlohmann::json> {});
    ASSERT_TRUE(WaitForInstallEnd(host, "u")) << host.Log();
    EXPECT_EQ(host.Call("u", "hasFinished"), true) << host.Log();
    EXPECT_EQ(host.Call("u", "getProgress"), 100);
    EXPECT_EQ(InstalledContentCheck::InstalledExactly(ProductDir(), m_vecLayers), std::vector<std::string> {});
    ASSERT_EQ(host.Step("destroy u"), std::vector<nlohmann::json> {});
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

} // namespace
