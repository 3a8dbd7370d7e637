// The pocket-server host program end to end: the controller stand-in, Debian's memcached, the
// real librarian installing the warehouse's content through nginx, the test extension in the
// product's "Bin" layer steered through its control file.
#include "quillmoor/pocketserver/WarehouseContentFixture.h"
#include "support/PocketControllerStandIn.h"
#include "support/WaitFor.h"
#include "support/peers/MemcachedPeer.h"

#include <optional>

namespace {

std::string Status(const std::string& strStatus)
{
    return R"({"type":"pocket_status","status":")" + strStatus + "\"}";
}

class PocketServerEndToEndOnLibrarianPort : public WarehouseContentFixture
{
protected:
    void SetUp() override
    {
        WarehouseContentFixture::SetUp();
        ASSERT_TRUE(m_memcached.Start()) << m_memcached.Error();
        std::ofstream(ControlFile()) << "stop_ends_server=1\n";
    }
    std::filesystem::path ProgramLog() const { return m_dir / "pocket_server.log"; }

    bool StartProgram(PeerProcess& rProgram, PocketControllerStandIn& rController, const std::string& strHash,
                      const std::string& strPocketID = "p1")
    {
        return rProgram.Start({QM_POCKET_SERVER_PROGRAM, std::to_string(rController.Port()), m_memcached.Address()},
                              ProgramLog()) &&
               rController.Send(R"({"command":"start_pocket","directory":")" + ContentDir().string() +
                                R"(","cw_host":"127.0.0.1","cw_port":)" + std::to_string(m_warehouse.Port()) +
                                R"(,"product_name":"prod","playable_hash":")" + strHash +
                                R"(","locale":"en","pocket_id":")" + strPocketID +
                                R"(","listen_host":"127.0.0.1","listen_port":0})");
    }
    // The pocket's information in memcached once it holds the text; nothing when it never did.
    std::optional<std::string> InfoHolding(const std::string& strPart, const std::string& strPocketID = "p1")
    {
        std::optional<std::string> optInfo;
        if (WaitFor(
                [&]
                {
                    optInfo = m_memcached.Get("/pocket-info/" + strPocketID);
                    return optInfo && optInfo->find(strPart) != std::string::npos;
                }))
            return optInfo;
        return std::nullopt;
    }

    MemcachedPeer m_memcached {m_dir / "memcached"};
};

} // namespace

TEST_F(PocketServerEndToEndOnLibrarianPort, InstallsToReadyPublishesInformationAndStops)
{
    std::ofstream(ControlFile()) << "stop_ends_server=1\nkeeps_state=1\nserver_attribute=mode\n";
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartProgram(program, controller, m_strHash));
    ASSERT_TRUE(controller.WaitForMessage(Status("READY"), std::chrono::seconds(120))) << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ((std::vector<std::string> {Status("DOWNLOADING"), Status("DOWNLOADED"), Status("LAUNCHING"),
                                         Status("READY")}),
              controller.Received());
    // The librarian installed the extension the pocket runs.
    bool bInstalled = false;
    for (const auto& rEntry : std::filesystem::recursive_directory_iterator(ContentDir() / "prod"))
        bInstalled = bInstalled || rEntry.path().filename() == ContentMaker::EXTENSION_PATH;
    EXPECT_TRUE(bInstalled);

    const std::optional<std::string> optReady = InfoHolding(R"("status":"READY")");
    ASSERT_TRUE(optReady && optReady->find(R"("install_progress":{"update_state":"FINISHED")") != std::string::npos)
        << optReady.value_or("(none)");

    // Each command shows in the information the server publishes next.
    ASSERT_TRUE(controller.Send(R"({"command":"add_user_session","session_token":"tok1","user_name":"alice"})"));
    EXPECT_TRUE(InfoHolding(R"("user_name":"alice")")) << m_memcached.Get("/pocket-info/p1").value_or("(none)");
    ASSERT_TRUE(controller.Send(
        R"({"command":"set_server_attribute","attribute_name":"mode","attribute_value":"7"})"));
    EXPECT_TRUE(InfoHolding(R"("mode":{"value":7)")) << m_memcached.Get("/pocket-info/p1").value_or("(none)");

    ASSERT_TRUE(controller.Send(R"({"command":"stop_pocket"})"));
    ASSERT_TRUE(controller.WaitForMessage(Status("STOPPED")));
    EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());
}
