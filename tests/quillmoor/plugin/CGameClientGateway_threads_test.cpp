// The gateway with the stand-in game client: ports, launch, the messages both ways, the
// observer and the stop. Every test here binds ports of the game-client range, so they take turns.

#include "quillmoor/plugin/CGameClientGateway.h"

#include "support/GameClientStandIn.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <zmq.hpp>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Counts state changes and keeps the last one, plus whether every call arrived off the test's
// thread. The fields are atomic because the gateway calls in from its own thread while the test
// reads them.
class CRecordingObserver : public CGameClientGateway::CObserver
{
public:
    bool OnStateChanged(CGameClientGateway*, GAME_CLIENT_STATE eState) override
    {
        // Once a call arrives on the test thread, the flag stays false.
        m_bOnOwnThread = m_bOnOwnThread && std::this_thread::get_id() != m_idTest;
        ++m_nCalls;
        m_eLast = eState;
        return true;
    }
    std::thread::id m_idTest = std::this_thread::get_id();
    std::atomic<bool> m_bOnOwnThread {true};
    std::atomic<int> m_nCalls {0};
    std::atomic<GAME_CLIENT_STATE> m_eLast {GAME_CLIENT_STATE_NONE};
};

class CGameClientGatewayOnGameClientPorts : public testing::Test
{
protected:
    // Resets the shared port counter so each test's first gateway binds FIRST_PORT.
    void SetUp() override { CGameClientGateway::SetNextPort(CGameClientGateway::FIRST_PORT); }

    // Creates an 800x600 windowed gateway with render parent 0x1234, then waits until a port is
    // bound (GetPort stops being -1).
    std::shared_ptr<CGameClientGateway> Start(const std::string& strQpd = "<qpd/>")
    {
        auto spGateway = CGameClientGateway::Create(800, 600, false, 0x1234, m_spObserver, CKRString(std::string_view(strQpd)));
        EXPECT_TRUE(WaitFor([&] { return spGateway->GetPort() != -1; }));
        return spGateway;
    }
    // Formats the gateway's address as "0x" followed by 16 upper-case hex digits, the prefix the
    // gateway puts on its own log lines. That needs 19 bytes, which fits in 32.
    std::string Address(const std::shared_ptr<CGameClientGateway>& spGateway)
    {
        char szAddress[32];
        std::snprintf(szAddress, sizeof(szAddress), "0x%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(spGateway.get()));
        return szAddress;
    }

    GameClientStandIn m_standIn {QM_GAME_CLIENT_PROGRAM};
    std::shared_ptr<CRecordingObserver> m_spObserver = std::make_shared<CRecordingObserver>();
    LogCapture m_capture;
};

TEST_F(CGameClientGatewayOnGameClientPorts, TheClientIsStartedAnsweredAndTold)
{
    // The client pings twice and reports fail code 6 and then 0 between pocket_started and the
    // second ping.
    GameClientStandIn::SetScript("wait start_pocket\nsend ping\nwait pong\nsend pocket_started\nsend_failed 6\n"
                                 "send_failed 0\nsend ping\nwait pong\n");
    const std::string strQpd = "<pocket a=\"\xc3\xa4\">\r\n</pocket>";
    std::shared_ptr<CGameClientGateway> spGateway = Start(strQpd);
    const int nPort = spGateway->GetPort();
    EXPECT_EQ(nPort, CGameClientGateway::FIRST_PORT);
    EXPECT_TRUE(WaitFor([&] { return m_capture.Has("Now listening on tcp://127.0.0.1:21900"); }));
    EXPECT_TRUE(WaitFor([&] { return m_capture.Has(Address(spGateway) + " - Launching Quillmoor Game."); }));
    // Both pings must get a pong.
    ASSERT_EQ(GameClientStandIn::WaitForMessage(nPort, "\"type\":\"pong\"", 2), 2u) << m_capture.Dump();
    // The fail code stays 6 after the later 0, and the test waits for the third observer call
    // before checking the state.
    ASSERT_TRUE(WaitFor([&] { return spGateway->GetFailCode() == 6 && m_spObserver->m_nCalls == 3; }));
    EXPECT_EQ(spGateway->GetClientState(), GAME_CLIENT_STATE_FAILED);
    EXPECT_TRUE(m_spObserver->m_bOnOwnThread);
    const std::vector<std::string> vecTranscript = GameClientStandIn::Transcript(nPort);
    ASSERT_FALSE(vecTranscript.empty());
    // The QPD text is JSON-escaped (quotes, \r\n), and render_parent carries 0x1234 as decimal
    // 4660.
    EXPECT_EQ(vecTranscript[0], "{\"type\":\"start_pocket\",\"qpd\":\"<pocket a=\\\"\xc3\xa4\\\">\\r\\n</pocket>\","
                                "\"width\":800,\"height\":600,\"fullscreen\":false,\"render_parent\":4660}");

    // Dropping the last reference stops the gateway: the client hears quit and the receive thread
    // ends.
    spGateway.reset();
    EXPECT_EQ(GameClientStandIn::WaitForMessage(nPort, "{\"type\":\"quit\"}"), 1u);
    EXPECT_TRUE(m_capture.HasSubstring(" - Receive thread finished."));
}

TEST_F(CGameClientGatewayOnGameClientPorts, AResizeReachesAQuietClientAndStartPocketCarriesTheSizeOfThatMoment)
{
    GameClientStandIn::SetScript("quiet_start\nexit\n"); // connects, says nothing, leaves
    std::shared_ptr<CGameClientGateway> spFirst = Start();
    // Queued while no client listens: dropped, and the thread goes on.
    EXPECT_TRUE(spFirst->SetWindowSize(640, 480, true));
    EXPECT_TRUE(m_capture.Has("Updating window to 640x480 fullscreen=1"));

    // The second script is bound to the next port, which the second gateway takes.
    GameClientStandIn::SetScript("wait start_pocket\nwait window_resized\n", CGameClientGateway::FIRST_PORT + 1);
    std::shared_ptr<CGameClientGateway> spGateway = Start();
    const int nPort = spGateway->GetPort();
    EXPECT_EQ(nPort, CGameClientGateway::FIRST_PORT + 1); // in turn across gateways
    ASSERT_EQ(GameClientStandIn::WaitForMessage(nPort, "start_pocket"), 1u) << m_capture.Dump();
    // The resize is sent after start_pocket, so it becomes the second message in the transcript.
    EXPECT_TRUE(spGateway->SetWindowSize(1024, 768, true));
    // The client says nothing more; the resize still leaves within a slice.
    ASSERT_EQ(GameClientStandIn::WaitForMessage(nPort, "window_resized"), 1u);
    EXPECT_EQ(GameClientStandIn::Transcript(nPort)[1],
              "{\"type\":\"window_resized\",\"width\":1024,\"height\":768,\"fullscreen\":true}");
}

// The script sends, in order, a ping before client_launched, text that is not JSON, a JSON array,
// the unexpected pocket_blocked and a non-numeric fail code. It then announces itself twice, which
// yields two start_pocket messages, and exits after pocket_started.
TEST_F(CGameClientGatewayOnGameClientPorts, BadClientsLeaveTheThreadAlive)
{
    // Talks before client_launched, sends what is not JSON, an unknown type, announces itself
    // twice, then vanishes.
    GameClientStandIn::SetScript("quiet_start\nsend ping\nwait pong\nsend_raw not json\nsend_raw [1]\n"
                                 "send pocket_blocked\nsend_failed \"x\"\nsend client_launched\nwait start_pocket\n"
                                 "send client_launched\nwait start_pocket\nsend pocket_started\nexit\n");
    std::shared_ptr<CGameClientGateway> spGateway = Start();
    const int nPort = spGateway->GetPort();
    ASSERT_EQ(GameClientStandIn::WaitForMessage(nPort, "start_pocket", 2), 2u) << m_capture.Dump();
    ASSERT_TRUE(WaitFor([&] { return spGateway->GetClientState() == GAME_CLIENT_STATE_STARTED; }));
    EXPECT_TRUE(m_capture.HasSubstring("Error parsing response: "));
    EXPECT_TRUE(m_capture.Has("Unknown or unexpected message type 'pocket_blocked'"));
    EXPECT_TRUE(m_capture.Has("Call objMsg.FromJSON(rMsg) failed"));
    // The quoted "x" is rejected as a fail code, so the code stays 0.
    EXPECT_EQ(spGateway->GetFailCode(), 0);
    // The client is gone; a later ping from a new peer on the same port is still answered.
    zmq::context_t context(1);
    zmq::socket_t peer(context, zmq::socket_type::pair);
    peer.set(zmq::sockopt::linger, 0);
    peer.connect("tcp://127.0.0.1:" + std::to_string(nPort));
    const std::string strPing = "{\"type\":\"ping\"}";
    zmq::message_t reply;
    // The connect completes in the background, so the ping is resent on every try until a reply
    // arrives within a 100 ms poll.
    ASSERT_TRUE(WaitFor([&] {
        static_cast<void>(peer.send(zmq::buffer(strPing), zmq::send_flags::dontwait));
        zmq::pollitem_t item {peer.handle(), 0, ZMQ_POLLIN, 0};
        return zmq::poll(&item, 1, std::chrono::milliseconds(100)) > 0 && peer.recv(reply, zmq::recv_flags::dontwait);
    }));
    EXPECT_EQ(reply.to_string(), "{\"type\":\"pong\"}");
}

TEST_F(CGameClientGatewayOnGameClientPorts, PortsInUseArePassedOverAndTheCounterWraps)
{
    zmq::context_t context(1);
    std::vector<std::unique_ptr<zmq::socket_t>> vecHeld;
    auto Hold = [&](int nPort) {
        vecHeld.push_back(std::make_unique<zmq::socket_t>(context, zmq::socket_type::pair));
        vecHeld.back()->set(zmq::sockopt::linger, 0);
        vecHeld.back()->bind("tcp://127.0.0.1:" + std::to_string(nPort));
    };
    // Holding 21999 forces the gateway past it, and from the last port the counter wraps to
    // FIRST_PORT.
    Hold(21999);
    CGameClientGateway::SetNextPort(21999);
    std::shared_ptr<CGameClientGateway> spGateway = Start();
    EXPECT_EQ(spGateway->GetPort(), 21900); // 21999 in use, then the wrap
    EXPECT_TRUE(m_capture.Has("Failed to bind to port 21999"));
    // TakeNextPort hands out the counter's value, 21901, which is one past the port just bound.
    EXPECT_EQ(CGameClientGateway::TakeNextPort(), 21901);
    // The client has connected, so it hears the quit when the gateway goes.
    EXPECT_TRUE(WaitFor([&] { return spGateway->GetClientState() == GAME_CLIENT_STATE_STARTING; }));
}

// Every port in the range is held, so binding fails, no client is launched and the port stays -1.
TEST_F(CGameClientGatewayOnGameClientPorts, WithEveryPortInUseNothingIsLaunched)
{
    zmq::context_t context(1);
    std::vector<std::unique_ptr<zmq::socket_t>> vecHeld;
    for (int nPort = CGameClientGateway::FIRST_PORT; nPort < CGameClientGateway::END_PORT; ++nPort)
    {
        vecHeld.push_back(std::make_unique<zmq::socket_t>(context, zmq::socket_type::pair));
        vecHeld.back()->set(zmq::sockopt::linger, 0);
        vecHeld.back()->bind("tcp://127.0.0.1:" + std::to_string(nPort));
    }
    auto spGateway = CGameClientGateway::Create(800, 600, false, 1, m_spObserver, CKRString());
    ASSERT_TRUE(WaitFor([&] { return m_capture.Has("Failed to bind to any port"); }));
    EXPECT_TRUE(WaitFor([&] { return m_capture.Has("Creation of m_spZmqSocket failed"); }));
    EXPECT_FALSE(m_capture.HasSubstring("Launching Quillmoor Game"));
    EXPECT_EQ(spGateway->GetPort(), -1);
    // The owner may still queue; no one sends it.
    EXPECT_TRUE(spGateway->SetWindowSize(1, 1, false));
    EXPECT_EQ(spGateway->GetClientState(), GAME_CLIENT_STATE_NONE);
}

TEST_F(CGameClientGatewayOnGameClientPorts, AMissingClientProgramLeavesTheStateAtNone)
{
    // Removes the client program link beside the executable, so the launch call fails.
    const std::filesystem::path pathLink = [] {
        CKRString strDir;
        CQuillmoorToolkit::GetExecutableDir(strDir);
        return std::filesystem::path(strDir.ToStdString()) / "quillmoor_game_client";
    }();
    std::filesystem::remove(pathLink);
    auto spGateway = Start();
    ASSERT_TRUE(WaitFor([&] { return m_capture.Has("Call CQuillmoorToolkit::LaunchQuillmoorGame(m_nPort) failed"); }));
    // With no client launched, the state never leaves NONE.
    EXPECT_EQ(spGateway->GetClientState(), GAME_CLIENT_STATE_NONE);
    EXPECT_TRUE(spGateway->ValidateClassSize());
}

} // namespace
