// The link to the controlling peer: the listen thread's passes, commands and dispatch messages,
// with the controller stand-in on the other end.
#include "quillmoor/pocketserver/CPocketServerGateway.h"

#include "PocketServerLibraryScope.h"
#include "PocketServerFixture.h"
#include "quillmoor/pocketserver/CPocketDispatchMsg_PocketError.h"
#include "support/PocketControllerStandIn.h"
#include "support/peers/PeerProcess.h"

#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

class PocketServerGatewayTest : public PocketServerFixture
{
protected:
    void SetUp() override
    {
        PocketServerFixture::SetUp();
        m_spServer.reset();
    }
    void TearDown() override
    {
        m_spGateway.reset();
        PocketServerFixture::TearDown();
    }
    std::string StartCommand(const std::string& strProduct = PRODUCT) const
    {
        return R"({"command":"start_pocket","directory":")" + ContentDir().string() +
               R"(","cw_host":"h","cw_port":80,"product_name":")" + strProduct + R"(","playable_hash":")" + HASH +
               R"(","locale":"en","pocket_id":"p1","listen_host":"127.0.0.1","listen_port":0})";
    }
    bool Create()
    {
        m_spGateway = CPocketServerGateway::Create(m_controller.Port(), m_spLibrarian, CKRString(m_memcached.Address()));
        return m_spGateway != nullptr;
    }

    PocketServerLibraryScope m_library;
    PocketControllerStandIn m_controller;
    std::shared_ptr<CPocketServerGateway> m_spGateway;
};

std::string Status(const std::string& strStatus)
{
    return R"({"type":"pocket_status","status":")" + strStatus + "\"}";
}

std::string Error(const std::string& strDescription)
{
    return R"({"type":"pocket_error","description":")" + strDescription + "\"}";
}

} // namespace

TEST_F(PocketServerGatewayTest, CreateRefused)
{
    EXPECT_FALSE(CPocketServerGateway::Create(0, m_spLibrarian, CKRString(m_memcached.Address())));
    EXPECT_FALSE(CPocketServerGateway::Create(-3, m_spLibrarian, CKRString(m_memcached.Address())));
    EXPECT_TRUE(m_capture.Has("nPort > 0 is false"));
    EXPECT_FALSE(CPocketServerGateway::Create(m_controller.Port(), nullptr, CKRString(m_memcached.Address())));
    EXPECT_TRUE(m_capture.Has("Handed in NULL spLibrarian"));
    const std::string strNoMemcached = "127.0.0.1:" + std::to_string(PeerProcess::FreePort());
    EXPECT_FALSE(CPocketServerGateway::Create(m_controller.Port(), m_spLibrarian, CKRString(strNoMemcached)));
    EXPECT_TRUE(m_capture.Has("Creation of spServer failed"));
}

TEST_F(PocketServerGatewayTest, ARunFromStartToStop)
{
    // The extension is steered before the listen thread reaches it: its operations fail, and a
    // stopped server reports stopped (read from the control file when the extension starts).
    X().nOperationStatus = 2;
    const std::filesystem::path pathControl = std::filesystem::path(std::getenv("HOME")) / "quillmoor_test_extension.ctl";
    std::ofstream(pathControl) << "stop_ends_server=1\n";
    ASSERT_TRUE(Create());
    ASSERT_TRUE(m_controller.Send(StartCommand()));
    for (const char* szStatus : {"DOWNLOADING", "DOWNLOADED", "LAUNCHING", "READY"})
        ASSERT_TRUE(m_controller.WaitForMessage(Status(szStatus))) << szStatus << m_capture.Dump();
    std::filesystem::remove(pathControl);

    // Commands that arrive together run in one pass, in order; failures reach the peer.
    m_controller.Send(R"({"command":"add_user_session","session_token":"t1","user_name":"ann"})");
    m_controller.Send(R"({"command":"set_server_attribute","attribute_name":"a","attribute_value":"v"})");
    ASSERT_TRUE(m_controller.WaitForMessage("Failed to set server attribute a to 'v'."));
    const auto& vecReceived = m_controller.Received();
    EXPECT_EQ(Error("Failed to join session token t1 (name: ann) to session."), vecReceived[vecReceived.size() - 2]);

    // Text that is not a JSON object is answered, and the link goes on.
    for (const std::string& strBad : {std::string("not json"), std::string("[1]"), std::string()})
    {
        m_controller.Send(strBad);
        ASSERT_TRUE(m_controller.WaitForMessage("Invalid JSON command: ")) << strBad;
    }

    // Messages from other threads leave in the order they were queued.
    std::thread objOther(
        [&]
        {
            for (int i = 0; i < 5; ++i)
                m_spGateway->GetServer()->SendError(CKRString("queued " + std::to_string(i)));
        });
    objOther.join();
    ASSERT_TRUE(m_controller.WaitForMessage("queued 4"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Error("queued " + std::to_string(i)), vecReceived[vecReceived.size() - 5 + static_cast<std::size_t>(i)]);

    // Stop: both statuses during the command, the command behind it still runs but what it
    // would tell the peer is not sent after STOPPED, then the loop ends.
    // Sent together, so the pass that handles the stop has the other command too.
    ASSERT_TRUE(m_controller.SendTogether(R"({"command":"stop_pocket"})", R"({"command":"add_memcache_data"})"));
    ASSERT_TRUE(m_controller.WaitForMessage(Status("STOPPED")));
    EXPECT_EQ(Status("STOPPING"), vecReceived[vecReceived.size() - 2]);
    ASSERT_TRUE(WaitFor([&] { return m_capture.Has("Message pocket_error not sent: the pocket server has stopped"); }))
        << m_capture.Dump();
    EXPECT_TRUE(m_capture.Has("Server Error: Object didn't have 'data' property."));
    EXPECT_TRUE(WaitFor([&] { return m_spGateway->HasEnded(); }));
    EXPECT_FALSE(m_controller.Receive(std::chrono::milliseconds(200)));
    // The information was refreshed and published at the stop.
    EXPECT_NE(std::string::npos, m_memcached.Received().find(R"("status":"STOPPED")"));
}

TEST_F(PocketServerGatewayTest, AFailedPassSendsFailedAndEndsTheLoop)
{
    ASSERT_TRUE(Create());
    ASSERT_TRUE(m_controller.Send(StartCommand("missing")));
    ASSERT_TRUE(m_controller.WaitForMessage(Status("FAILED"))) << m_capture.Dump();
    EXPECT_TRUE(WaitFor([&] { return m_spGateway->HasEnded(); }));
    EXPECT_TRUE(m_capture.Has("Call m_spServer->UpdatePocketServer() failed"));
}

TEST_F(PocketServerGatewayTest, TheInformationIsRefreshedOnceASecond)
{
    m_spLibrarian->ScriptStatuses({CChangePlanStatus(CHANGE_STATE_IN_PROGRESS)});
    ASSERT_TRUE(Create());
    ASSERT_TRUE(m_controller.Send(StartCommand()));
    ASSERT_TRUE(m_controller.WaitForMessage(Status("DOWNLOADING")));
    ASSERT_TRUE(WaitFor([&] { return m_memcached.Sets() >= 2; }));
    EXPECT_NE(std::string::npos, m_memcached.Received().find(R"("status":"DOWNLOADING")"));
}
