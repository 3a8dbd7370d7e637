// The host program end to end: the controller stand-in, Debian's memcached, the real librarian
// with the warehouse's content; start_pocket to READY, then stop_pocket to STOPPED or
// suspend_pocket to pocket_suspended, and exit 0.
#include "WarehouseContentFixture.h"
#include "support/PocketControllerStandIn.h"
#include "support/WaitFor.h"
#include "support/peers/MemcachedPeer.h"

#include <optional>

namespace {

class PocketServerProgramOnLibrarianPort : public WarehouseContentFixture
{
protected:
    std::string StartCommand() const
    {
        return R"({"command":"start_pocket","directory":")" + ContentDir().string() +
               R"(","cw_host":"127.0.0.1","cw_port":)" + std::to_string(m_warehouse.Port()) +
               R"(,"product_name":"prod","playable_hash":")" + m_strHash +
               R"(","locale":"en","pocket_id":"p1","listen_host":"127.0.0.1","listen_port":0})";
    }
};

std::string Status(const std::string& strStatus)
{
    return R"({"type":"pocket_status","status":")" + strStatus + "\"}";
}

} // namespace

TEST_F(PocketServerProgramOnLibrarianPort, StartToReadyStopToStoppedExitZero)
{
    MemcachedPeer memcached(m_dir / "memcached");
    ASSERT_TRUE(memcached.Start()) << memcached.Error();
    std::ofstream(ControlFile()) << "stop_ends_server=1\n";
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(program.Start({QM_POCKET_SERVER_PROGRAM, std::to_string(controller.Port()), memcached.Address()},
                              m_dir / "pocket_server.log"));
    ASSERT_TRUE(controller.Send(StartCommand()));
    ASSERT_TRUE(controller.WaitForMessage(Status("READY"), std::chrono::seconds(120)))
        << TempDir::ReadFile(m_dir / "pocket_server.log");
    EXPECT_EQ((std::vector<std::string> {Status("DOWNLOADING"), Status("DOWNLOADED"), Status("LAUNCHING"),
                                         Status("READY")}),
              controller.Received());
    // The information follows the READY status.
    std::optional<std::string> optInfo;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            optInfo = memcached.Get("/pocket-info/p1");
            return optInfo && optInfo->find(R"("status":"READY")") != std::string::npos;
        }))
        << optInfo.value_or("(none)");

    ASSERT_TRUE(controller.Send(R"({"command":"stop_pocket"})"));
    ASSERT_TRUE(controller.WaitForMessage(Status("STOPPED")));
    EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(m_dir / "pocket_server.log");
}

TEST_F(PocketServerProgramOnLibrarianPort, SuspendSavesAndExitsZero)
{
    MemcachedPeer memcached(m_dir / "memcached");
    ASSERT_TRUE(memcached.Start()) << memcached.Error();
    std::ofstream(ControlFile()) << "stop_ends_server=1\n";
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(program.Start({QM_POCKET_SERVER_PROGRAM, std::to_string(controller.Port()), memcached.Address()},
                              m_dir / "pocket_server.log"));
    ASSERT_TRUE(controller.Send(StartCommand()));
    ASSERT_TRUE(controller.WaitForMessage(Status("READY"), std::chrono::seconds(120)))
        << TempDir::ReadFile(m_dir / "pocket_server.log");

    ASSERT_TRUE(controller.Send(R"({"command":"suspend_pocket"})"));
    ASSERT_TRUE(controller.WaitForMessage(R"({"type":"pocket_suspended","playable_hash":")"))
        << TempDir::ReadFile(m_dir / "pocket_server.log");
    EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(m_dir / "pocket_server.log");
    const std::vector<std::string>& vecReceived = controller.Received();
    ASSERT_LE(2u, vecReceived.size());
    EXPECT_EQ(Status("SUSPENDING"), vecReceived[vecReceived.size() - 2]);
    // The save is one of the product's, kept in its save folder.
    EXPECT_NE(std::string::npos,
              vecReceived.back().find(R"("playable_path":")" + (ContentDir() / "prod" / ".savelayers").string() + "/"))
        << vecReceived.back();
    // Nothing after the exit.
    EXPECT_FALSE(controller.Receive(std::chrono::milliseconds(200)));
}
