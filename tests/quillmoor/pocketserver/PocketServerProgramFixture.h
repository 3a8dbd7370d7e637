#pragma once
// The pocket-server host program on the warehouse's content: Debian's memcached, the test
// extension steered to end its server when stopped, and the program's start up to READY.

#include "WarehouseContentFixture.h"
#include "support/PocketControllerStandIn.h"
#include "support/peers/MemcachedPeer.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class PocketServerProgramFixture : public WarehouseContentFixture
{
protected:
    void SetUp() override
    {
        WarehouseContentFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_memcached.Start()) << m_memcached.Error();
        std::ofstream(ControlFile()) << "stop_ends_server=1\n";
    }
    std::filesystem::path ProgramLog() const { return m_dir / "pocket_server.log"; }

    static std::string Status(const std::string& strStatus)
    {
        return R"({"type":"pocket_status","status":")" + strStatus + "\"}";
    }
    // The program started for the controller, which sends it start_pocket; vecEnv is set over
    // the program's environment. The memcached is Debian's unless another address is given.
    bool StartProgram(PeerProcess& rProgram, PocketControllerStandIn& rController, const std::string& strHash,
                      const std::string& strPocketID = "p1", const std::vector<std::string>& vecEnv = {},
                      const std::string& strMemcachedAddress = {})
    {
        return rProgram.Start({QM_POCKET_SERVER_PROGRAM, std::to_string(rController.Port()),
                               strMemcachedAddress.empty() ? m_memcached.Address() : strMemcachedAddress},
                              ProgramLog(), vecEnv) &&
               rController.Send(R"({"command":"start_pocket","directory":")" + ContentDir().string() +
                                R"(","cw_host":"127.0.0.1","cw_port":)" + std::to_string(m_warehouse.Port()) +
                                R"(,"product_name":"prod","playable_hash":")" + strHash +
                                R"(","locale":"en","pocket_id":")" + strPocketID +
                                R"(","listen_host":"127.0.0.1","listen_port":0})");
    }
    // Started, installed and launched: true at READY.
    bool StartToReady(PeerProcess& rProgram, PocketControllerStandIn& rController, const std::string& strHash,
                      const std::string& strPocketID = "p1", const std::vector<std::string>& vecEnv = {})
    {
        return StartProgram(rProgram, rController, strHash, strPocketID, vecEnv) &&
               rController.WaitForMessage(Status("READY"), std::chrono::seconds(120));
    }
    // Started to READY through each status of the way, in order, and nothing else before it.
    void StartToReadyInOrder(PeerProcess& rProgram, PocketControllerStandIn& rController, const std::string& strHash)
    {
        ASSERT_TRUE(StartToReady(rProgram, rController, strHash)) << TempDir::ReadFile(ProgramLog());
        EXPECT_EQ((std::vector<std::string> {Status("DOWNLOADING"), Status("DOWNLOADED"), Status("LAUNCHING"),
                                             Status("READY")}),
                  rController.Received());
    }
    // stop_pocket to STOPPED and exit 0.
    void StopToExitZero(PeerProcess& rProgram, PocketControllerStandIn& rController)
    {
        ASSERT_TRUE(rController.Send(R"({"command":"stop_pocket"})"));
        ASSERT_TRUE(rController.WaitForMessage(Status("STOPPED")));
        EXPECT_EQ(0, rProgram.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());
    }

    MemcachedPeer m_memcached {m_dir / "memcached"};
};

// The program and its controller with no pocket started: it answers commands without the
// librarian, the warehouse or content.
class PocketServerProgramLinkFixture : public testing::Test
{
protected:
    std::filesystem::path ProgramLog() const { return m_dir / "pocket_server.log"; }
    // Debian's memcached, then the program for the controller; vecEnv is set over the program's
    // environment.
    void StartWithMemcached(PeerProcess& rProgram, const PocketControllerStandIn& rController,
                            const std::vector<std::string>& vecEnv = {})
    {
        ASSERT_TRUE(m_memcached.Start()) << m_memcached.Error();
        ASSERT_TRUE(rProgram.Start({QM_POCKET_SERVER_PROGRAM, std::to_string(rController.Port()),
                                    m_memcached.Address()},
                                   ProgramLog(), vecEnv));
    }

    TempDir m_dir;
    MemcachedPeer m_memcached {m_dir / "memcached"};
};
