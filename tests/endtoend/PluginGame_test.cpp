// The game object as a page sees it, through the host program and the real module: the plug-in
// starts the stand-in game client beside the host program, which runs the pocket the page's
// descriptor names on the product the real librarian installed, with the test extension from
// the product's "Bin" layer. A pocket that cannot be made shows as the failure the client
// reports.

#include "PluginGameMachine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class PluginGameOnLibrarianAndGameClientPorts : public PluginGameMachine
{
};

TEST_F(PluginGameOnLibrarianAndGameClientPorts, RunsThePocketOnTheInstalledExtensionFollowsResizesAndStopsOnQuit)
{
    m_vecLayers.push_back(BinLayer());
    PublishProduct(PRODUCT, POINTER, m_vecLayers, ContentMaker::EXTENSION_PATH);
    HostProgramSession host;
    StartHost(host, "host.log");
    Install(host, UpdateDescriptorURL());
    if (HasFatalFailure())
        return;

    // The client beside the host program gets the descriptor byte for byte with the window,
    // runs the pocket and says so; the window shows it.
    const std::string strDescriptor = GameDescriptor(PRODUCT, "main");
    EmbedGame(host, "g", strDescriptor, 640, 480);
    ASSERT_TRUE(WaitForPaint(host, "g", STARTED)) << host.Log();
    const std::vector<std::vector<std::string>> vecTranscripts = Transcripts();
    ASSERT_EQ(vecTranscripts.size(), 1u);
    ASSERT_EQ(vecTranscripts[0].size(), 1u);
    const nlohmann::json start = nlohmann::json::parse(vecTranscripts[0][0]);
    EXPECT_EQ(start["type"], "start_pocket");
    EXPECT_EQ(start["qpd"], strDescriptor);
    EXPECT_EQ(start["width"], 640);
    EXPECT_EQ(start["height"], 480);
    EXPECT_EQ(start["fullscreen"], false);
    const std::string strLog = host.Log();
    EXPECT_NE(strLog.find("Pocket ID:        Moorland-pocket"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Extension Path:   " + std::filesystem::canonical(ProductDir()).string()), std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("quillmoor_game_client: pocket started: client 640x480 fullscreen=0 render parent " +
                          std::to_string(start["render_parent"].get<std::int32_t>())),
              std::string::npos)
        << strLog;

    // The client, quiet since it started, still hears of a resize.
    ASSERT_EQ(host.Step("resize g 800 600"), std::vector<nlohmann::json> {});
    EXPECT_TRUE(WaitForMessage(0, "{\"type\":\"window_resized\",\"width\":800,\"height\":600,\"fullscreen\":false}"))
        << host.Log();

    // Destroying the object tells the client to quit; it stops its pocket and ends.
    ASSERT_NE(ProgramPid(GameClientPath()), -1);
    ASSERT_EQ(host.Step("destroy g"), std::vector<nlohmann::json> {});
    EXPECT_TRUE(WaitForMessage(0, "{\"type\":\"quit\"}"));
    EXPECT_TRUE(WaitFor([&] { return ProgramPid(GameClientPath()) == -1; })) << host.Log();
    EXPECT_EQ(Count(host.Log(), "quillmoor_game_client: pocket stopped"), 1u) << host.Log();
    EXPECT_EQ(Count(host.Log(), "Destroying pocket."), 1u) << host.Log();
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

struct FailedGame
{
    const char* szCase;
    const char* szPlayable;
    const char* szLine; // the pocket's log line naming the fault
};

// A product whose release names an extension outside its layers, installed once: neither its
// playable nor one it does not have runs, and each object shows the failure the client reports.
TEST_F(PluginGameOnLibrarianAndGameClientPorts, RefusesAnExtensionOutsideItsLayerAndAPlayableNotInstalled)
{
    const std::string strProduct = "Escapee";
    // Out of the layer's folder and back into it: the path reaches the installed library, and
    // only the rule on the path's form keeps it from loading.
    const MadeLayer bin = BinLayer();
    const std::string strEscaping = ContentMaker::EscapingExtensionPath(bin);
    PublishProduct(strProduct, "escapee-live", {bin}, strEscaping);
    HostProgramSession host;
    StartHost(host, "host.log");
    Install(host, UpdateDescriptorURL(strProduct, "escapee-live"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(std::filesystem::is_regular_file(ContentDir() / strProduct /
                                                 std::filesystem::path(strEscaping).lexically_relative("..")))
        << strEscaping;

    const std::string strRefused = "Refusing extension '" + strEscaping + "': not a relative path inside a layer";
    const FailedGame aCases[] = {
        {"extension escaping its layer", "main", strRefused.c_str()},
        {"playable not installed", "sequel", "Name:    sequel"},
    };
    for (std::size_t i = 0; i < std::size(aCases); ++i)
    {
        SCOPED_TRACE(aCases[i].szCase);
        const std::string strId = "g" + std::to_string(i);
        EmbedGame(host, strId, GameDescriptor(strProduct, aCases[i].szPlayable), 300, 200);
        EXPECT_TRUE(WaitForPaint(host, strId, "Game failed to start.\r\nError 3 : FILE_OPEN")) << host.Log();
        EXPECT_EQ(Count(host.Log(), aCases[i].szLine), 1u) << host.Log();
        EXPECT_EQ(Count(host.Log(), "quillmoor_game_client: pocket failed (code 3): no pocket from the descriptor"),
                  i + 1)
            << host.Log();
        // The failed client still ends on quit.
        ASSERT_EQ(host.Step("destroy " + strId), std::vector<nlohmann::json> {});
        EXPECT_TRUE(WaitForMessage(i, "{\"type\":\"quit\"}"));
        EXPECT_TRUE(WaitFor([&] { return ProgramPid(GameClientPath()) == -1; })) << host.Log();
    }
    EXPECT_EQ(Count(host.Log(), "Destroying pocket."), 0u) << host.Log();
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

} // namespace
