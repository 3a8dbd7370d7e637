// The pocket object with a running game-client gateway and the stand-in game client. Every test
// here binds ports of the game-client range, so they take turns.

#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPocket.h"

#include "quillmoor/plugin/CGameClientGateway.h"
#include "support/GameClientStandIn.h"
#include "support/LogCapture.h"
#include "support/PluginHostDouble.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const std::string START_POCKET_800_600 = "\"width\":800,\"height\":600,";

class QuillmoorPocketOnGameClientPorts : public testing::Test
{
protected:
    void SetUp() override { CGameClientGateway::SetNextPort(CGameClientGateway::FIRST_PORT); }

    std::shared_ptr<QuillmoorPocket> Make()
    {
        auto spPocket = std::make_shared<QuillmoorPocket>();
        spPocket->setHost(m_spHost);
        spPocket->setParams({{"data", qpk::CHostValue("file:///g.qpd")}});
        return spPocket;
    }
    static qpk::CPluginEvent Event(qpk::EEventType eType)
    {
        qpk::CPluginEvent event;
        event.m_eType = eType;
        return event;
    }
    // Attaches the window and delivers the descriptor in two pieces; the game starts.
    std::shared_ptr<QuillmoorPocket> Started()
    {
        auto spPocket = Make();
        EXPECT_TRUE(m_spWindow->Send(*spPocket, qpk::EVENT_ATTACHED));
        EXPECT_TRUE(m_spHost->m_vecStreams[0]->SendData("<q>", 0));
        EXPECT_TRUE(m_spHost->m_vecStreams[0]->Send(Event(qpk::EVENT_STREAM_COMPLETED)));
        // The gateway exists as soon as the completion returns, though its port may not be bound
        // yet.
        EXPECT_TRUE(spPocket->GetGameClientGateway());
        return spPocket;
    }
    // The port reads -1 until the gateway has bound one; WaitFor polls until it changes, and on a
    // timeout the expectation fails and -1 is returned.
    int Port(const std::shared_ptr<QuillmoorPocket>& spPocket)
    {
        const auto& spGateway = spPocket->GetGameClientGateway();
        EXPECT_TRUE(WaitFor([&] { return spGateway->GetPort() != -1; }));
        return spGateway->GetPort();
    }

    GameClientStandIn m_standIn {QM_GAME_CLIENT_PROGRAM};
    std::shared_ptr<CFakeBrowserHost> m_spHost = std::make_shared<CFakeBrowserHost>();
    std::shared_ptr<CFakeWindow> m_spWindow = std::make_shared<CFakeWindow>(800, 600);
    LogCapture m_capture;
};

TEST_F(QuillmoorPocketOnGameClientPorts, WindowAndDescriptorInEitherOrderStartOneGame)
{
    GameClientStandIn::SetScript("wait start_pocket\n");
    // Window first: the attach supplies the window, and the completion, arriving last, starts the
    // game. Descriptor first: a detach leaves no window, so the completion starts nothing and the
    // later resize starts the game.
    for (const bool bWindowFirst : {true, false})
    {
        SCOPED_TRACE(bWindowFirst ? "window first" : "descriptor first");
        // A fresh host for each order, so each order's descriptor stream is at index 0.
        auto spHost = std::make_shared<CFakeBrowserHost>();
        auto spPocket = std::make_shared<QuillmoorPocket>();
        spPocket->setHost(spHost);
        spPocket->setParams({{"data", qpk::CHostValue("file:///g.qpd")}});
        auto spWindow = std::make_shared<CFakeWindow>(800, 600);
        // The descriptor stream is opened by the attach; what matters is which half ends last.
        EXPECT_TRUE(spWindow->Send(*spPocket, qpk::EVENT_ATTACHED));
        auto spStream = spHost->m_vecStreams[0];
        EXPECT_TRUE(spStream->SendData("<pocket>\r\n", 0));
        // Offset 10 is the length of the first piece; the two pieces make one text.
        EXPECT_TRUE(spStream->SendData("\xc3\xa4\"</pocket>", 10));
        if (bWindowFirst)
        {
            EXPECT_TRUE(spStream->Send(Event(qpk::EVENT_STREAM_COMPLETED)));
        }
        else
        {
            // A detach and a resize stand for a window known only after the text is whole.
            EXPECT_FALSE(spWindow->Send(*spPocket, qpk::EVENT_DETACHED));
            EXPECT_TRUE(spStream->Send(Event(qpk::EVENT_STREAM_COMPLETED)));
            EXPECT_FALSE(spPocket->GetGameClientGateway());
            EXPECT_TRUE(spWindow->Send(*spPocket, qpk::EVENT_RESIZED));
        }
        ASSERT_TRUE(spPocket->GetGameClientGateway());
        const int nPort = Port(spPocket);
        ASSERT_EQ(GameClientStandIn::WaitForMessage(nPort, "start_pocket"), 1u) << m_capture.Dump();
        // The descriptor goes out as a JSON string: CR, LF and the quote are escaped, the UTF-8
        // bytes go as they are, and render_parent 4660 is the 0x1234 handle logged below.
        EXPECT_EQ(GameClientStandIn::Transcript(nPort)[0],
                  "{\"type\":\"start_pocket\",\"qpd\":\"<pocket>\\r\\n\xc3\xa4\\\"</pocket>\",\"width\":800,"
                  "\"height\":600,\"fullscreen\":false,\"render_parent\":4660}");
        // Later data and completions change nothing; a second attach is not handled.
        EXPECT_FALSE(spStream->SendData("more", 0));
        EXPECT_TRUE(spStream->Send(Event(qpk::EVENT_STREAM_COMPLETED)));
        EXPECT_FALSE(spWindow->Send(*spPocket, qpk::EVENT_ATTACHED));
        // Still only the first stream: the second attach opens none.
        EXPECT_EQ(spHost->m_vecStreams.size(), 1u);
        spPocket.reset(); // quit
        EXPECT_EQ(GameClientStandIn::WaitForMessage(nPort, "quit"), 1u);
    }
    EXPECT_TRUE(m_capture.Has("HWND: 0x00001234"));
}

TEST_F(QuillmoorPocketOnGameClientPorts, FullScreenAndResizesReachTheGame)
{
    GameClientStandIn::SetScript("wait start_pocket\n");
    auto spPocket = Make();
    std::shared_ptr<qpk::CScriptObject> spScript = spPocket->getRootScriptObject();
    qpk::CHostValue result;
    std::string strError;
    // Before the start: the flag goes out with start_pocket.
    ASSERT_TRUE(spScript->invoke("setFullscreen", {qpk::CHostValue(true)}, result, strError));
    EXPECT_EQ(result, qpk::CHostValue(true));
    EXPECT_TRUE(m_spWindow->Send(*spPocket, qpk::EVENT_ATTACHED));
    EXPECT_TRUE(m_spHost->m_vecStreams[0]->SendData("<q/>", 0));
    EXPECT_TRUE(m_spHost->m_vecStreams[0]->Send(Event(qpk::EVENT_STREAM_COMPLETED)));
    const int nPort = Port(spPocket);
    ASSERT_EQ(GameClientStandIn::WaitForMessage(nPort, "\"fullscreen\":true,\"render_parent\""), 1u);

    // After it: one window_resized a request.
    ASSERT_TRUE(spScript->invoke("setFullscreen", {qpk::CHostValue(false)}, result, strError));
    ASSERT_EQ(GameClientStandIn::WaitForMessage(nPort, "window_resized"), 1u);
    // The resize event below reads the new size, and each window_resized carries the size and flag
    // current at its request.
    m_spWindow->m_nWidth = 1024;
    m_spWindow->m_nHeight = 768;
    EXPECT_TRUE(m_spWindow->Send(*spPocket, qpk::EVENT_RESIZED));
    ASSERT_TRUE(spScript->invoke("makeFullscreen", {}, result, strError));
    // Waits for three window_resized messages in all, counting the one already seen.
    ASSERT_EQ(GameClientStandIn::WaitForMessage(nPort, "window_resized", 3), 3u);
    const auto vecTranscript = GameClientStandIn::Transcript(nPort);
    // start_pocket followed by one message per request, in request order.
    ASSERT_EQ(vecTranscript.size(), 4u);
    EXPECT_EQ(vecTranscript[1], "{\"type\":\"window_resized\",\"width\":800,\"height\":600,\"fullscreen\":false}");
    EXPECT_EQ(vecTranscript[2], "{\"type\":\"window_resized\",\"width\":1024,\"height\":768,\"fullscreen\":false}");
    EXPECT_EQ(vecTranscript[3], "{\"type\":\"window_resized\",\"width\":1024,\"height\":768,\"fullscreen\":true}");
}

TEST_F(QuillmoorPocketOnGameClientPorts, AStateChangeRepaintsTheWindowWithTheNewState)
{
    // The script's failure code 6 is the code the repaint below names.
    GameClientStandIn::SetScript("wait start_pocket\nsend_failed 6\n");
    auto spPocket = Started();
    // STARTING, then FAILED: the window is asked for a repaint each time.
    ASSERT_TRUE(WaitFor([&] { return m_spWindow->m_nInvalidations == 2; })) << m_capture.Dump();
    EXPECT_TRUE(m_capture.Has("!!!!! State changed !!!!!"));
    EXPECT_TRUE(m_spWindow->Send(*spPocket, qpk::EVENT_REFRESH));
    const std::string strText = "Game failed to start.\r\nError 6 : CONNECT_TO_SERVER";
    // The same text as state 3 with fail code 6 in the status-text table.
    EXPECT_EQ(m_spWindow->m_vecPaintLog.end()[-2].rfind("draw " + strText + " at ", 0), 0u);
}

TEST_F(QuillmoorPocketOnGameClientPorts, ADetachedWindowLeavesTheGameRunningAndIsNoLongerTouched)
{
    GameClientStandIn::SetScript("wait start_pocket\nwait window_resized\nsend pocket_started\n");
    auto spPocket = Started();
    const int nPort = Port(spPocket);
    ASSERT_TRUE(WaitFor([&] { return m_spWindow->m_nInvalidations == 1; })); // STARTING
    EXPECT_FALSE(m_spWindow->Send(*spPocket, qpk::EVENT_DETACHED));
    // A resize now makes the window known again, but a game runs already.
    EXPECT_FALSE(m_spWindow->Send(*spPocket, qpk::EVENT_RESIZED));
    // The resize stops at the gateway check, so UpdateResolution reports failure and the event is
    // not handled.
    EXPECT_TRUE(m_capture.Has("m_spGameClientGateway == 0 is false"));
    EXPECT_TRUE(m_capture.Has("Call UpdateResolution(pWindow) failed"));
    // The game goes on: a size change still reaches it, and its next state leaves the old
    // window alone.
    EXPECT_TRUE(spPocket->SetFullscreen(true));
    ASSERT_TRUE(WaitFor([&] { return spPocket->GetGameClientGateway()->GetClientState() == GAME_CLIENT_STATE_STARTED; }));
    // The STARTED state finds no window and logs that instead of invalidating, so the count stays
    // at the one from STARTING.
    EXPECT_TRUE(WaitFor([&] { return m_capture.Has("spWindow is NULL"); }));
    EXPECT_EQ(m_spWindow->m_nInvalidations, 1);
    spPocket.reset();
    EXPECT_EQ(GameClientStandIn::WaitForMessage(nPort, "quit"), 1u);
}

} // namespace
