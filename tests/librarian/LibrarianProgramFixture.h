#pragma once
// The librarian program as a test peer: a content folder named by the registry file, the test
// warehouse and nginx as the HTTPS chunk server, the program started as a process and asked over
// its port as a client asks. Suites that use it end in "OnLibrarianPort" (they take the port in
// turns).

#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CQuillmoorLib.h"

#include "support/CLibrarianSocketClient.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/NginxPeer.h"
#include "support/peers/PeerProcess.h"
#include "support/peers/WarehouseServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class LibrarianProgramFixture : public testing::Test
{
protected:
    static constexpr const char* PRODUCT = "prod";
    // For a test that is not about the warehouse client's timetable: a failed request is asked
    // again after 100 ms instead of 3 s.
    static constexpr const char* SHORT_RETRY_DELAY = "QM_TEST_CW_RETRY_DELAY_MS=100";
    // And a transfer without progress is given up after 5 s instead of 60.
    static constexpr const char* SHORT_LOW_SPEED_TIME = "QM_TEST_CW_LOW_SPEED_TIME_S=5";

    void SetUp() override
    {
        ASSERT_TRUE(m_nginx.Start()) << m_nginx.Error();
        ASSERT_TRUE(m_warehouse.Start()) << m_warehouse.Error();
        m_warehouse.SetRoute("/ssl-download-locations", {200, m_nginx.URL(TestCerts::CERT_VALID) + "\n"});
        std::filesystem::create_directories(ContentDir());
        std::filesystem::copy_file(m_nginx.CAFile(), ContentDir() / "ca-cert.pem");
        std::filesystem::create_directories(RegistryFile().parent_path());
        std::ofstream(RegistryFile()) << "Content Directory=" << ContentDir().native() << "\n";
        for (const char* szName : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(szName);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove(RegistryFile(), ec);
    }

    static std::filesystem::path RegistryFile()
    {
        return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Tarvo Keld Software" / "Quillmoor" /
               "registry";
    }
    std::filesystem::path ContentDir() const { return m_dir / "content"; }
    std::filesystem::path ProductDir() const { return ContentDir() / PRODUCT; }

    void Publish(const std::string& strVersion, const std::vector<MadeLayer>& vecLayers)
    {
        ContentMaker::WriteArchives(m_nginx.ServedDir(), PRODUCT, vecLayers);
        const std::string strDoc = ContentMaker::ProductDocument(PRODUCT, strVersion, vecLayers);
        m_warehouse.SetRoute("/pointer/demo/win32", {200, strDoc});
        m_warehouse.SetRoute("/layer-manifest/prod/with-files", {200, ContentMaker::LayersDocument(vecLayers)});
    }
    // vecEnv: "NAME=VALUE" entries set over the test's environment for the program.
    bool StartProgram(PeerProcess& rProgram, const std::string& strLog, const std::vector<std::string>& vecEnv = {})
    {
        if (!rProgram.Start({QM_CONTENT_LIBRARIAN_PROGRAM}, m_dir / strLog, vecEnv))
            return false;
        std::string strReply;
        return WaitFor([&] { return m_client.Exchange(R"({"type":"Test","payload":"up"})", strReply); },
                       std::chrono::seconds(60));
    }

    CCWConnectData Warehouse() const { return CCWConnectData("127.0.0.1", m_warehouse.Port(), CProxyCredentials()); }
    std::int32_t StatusPetition(const CCWProductRef& rRef)
    {
        std::int32_t nToken = -1;
        EXPECT_TRUE(m_client.PetitionStatusOfInstallCWProductRef(&nToken, rRef, Warehouse())) << m_client.GetError();
        return nToken;
    }
    std::int32_t AuthorizePetition(const CCWProductRef& rRef)
    {
        std::int32_t nToken = -1;
        EXPECT_TRUE(m_client.PetitionAuthorizeInstallCWProductRef(&nToken, rRef, Warehouse(), false))
            << m_client.GetError();
        return nToken;
    }
    CChangePlanStatus Status(std::int32_t nToken)
    {
        CChangePlanStatus objStatus;
        EXPECT_TRUE(m_client.RequestPetitionStatus(nToken, &objStatus)) << m_client.GetError();
        return objStatus;
    }
    // Polls the petition until its plan is in that state (or in ERROR); the last status.
    CChangePlanStatus WaitForState(std::int32_t nToken, ChangeState eState)
    {
        CChangePlanStatus objStatus;
        WaitFor(
            [&]
            {
                objStatus = Status(nToken);
                return objStatus.GetState() == eState || objStatus.GetState() == CHANGE_STATE_ERROR;
            },
            std::chrono::seconds(120));
        return objStatus;
    }
    int ChunkFetches() const
    {
        int nFetches = 0;
        for (const AccessLine& rLine : m_nginx.AccessLog())
            nFetches += rLine.strPath.rfind("/prod/", 0) == 0 ? 1 : 0;
        return nFetches;
    }

    // The replies are read through the message registries.
    struct Library
    {
        Library() { CQuillmoorLib::InitLibrary(); }
        ~Library() { CQuillmoorLib::CleanupLibrary(); }
    } m_library;
    TempDir m_dir;
    NginxPeer m_nginx {m_dir.Path() / "nginx"};
    WarehouseServer m_warehouse;
    CLibrarianSocketClient m_client {CLibrarianSocketClient::DEFAULT_PORT, std::chrono::seconds(10)};
};
