// One pocket server run against the real librarian program through the librarian client: the
// download petition installs the test warehouse's content, whose "Bin" layer holds the test
// extension, and the server launches it to READY. The suite takes the librarian's port in turns.
#include "quillmoor/pocketserver/CPocketServer.h"

#include "CapturingGateway.h"
#include "FakeMemcached.h"
#include "quillmoor/plugin/CLibrarianUser.h"
#include "quillmoor/protocol/CQuillmoorLib.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/NginxPeer.h"
#include "support/peers/PeerProcess.h"
#include "support/peers/WarehouseServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class PocketServerOnLibrarianPort : public testing::Test
{
protected:
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove(RegistryFile(), ec);
        CPocketServer::SetRequestDelayForTesting(CPocketServer::TIME_REQUEST_DELAY);
        CQuillmoorLib::CleanupLibrary();
    }
    static std::filesystem::path RegistryFile()
    {
        return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Tarvo Keld Software" / "Quillmoor" /
               "registry";
    }

    TempDir m_dir;
    NginxPeer m_nginx {m_dir / "nginx"};
    WarehouseServer m_warehouse;
    FakeMemcached m_memcached;
    PeerProcess m_librarian;
};

} // namespace

TEST_F(PocketServerOnLibrarianPort, ContentFromTheWarehouseIsInstalledAndLaunched)
{
    CQuillmoorLib::CleanupLibrary();
    ASSERT_TRUE(CQuillmoorLib::InitLibrary());
    ASSERT_TRUE(m_nginx.Start()) << m_nginx.Error();
    ASSERT_TRUE(m_warehouse.Start()) << m_warehouse.Error();
    const std::filesystem::path pathContent = m_dir / "content";
    std::filesystem::create_directories(pathContent);
    std::filesystem::copy_file(m_nginx.CAFile(), pathContent / "ca-cert.pem");
    std::filesystem::create_directories(RegistryFile().parent_path());
    std::ofstream(RegistryFile()) << "Content Directory=" << pathContent.native() << "\n";

    const std::vector<MadeLayer> vecLayers = {
        ContentMaker::ExtensionLayer(std::string(QM_TEST_EXTENSION_DIR) + "/qm_test_ext_gen2.so"),
        ContentMaker::GenerateLayer("Data", 3, 1, 2, 200)};
    ContentMaker::WriteArchives(m_nginx.ServedDir(), "prod", vecLayers);
    const std::string strHash = ContentMaker::PlayableHash("prod", "1.0");
    m_warehouse.SetRoute("/ssl-download-locations", {200, m_nginx.URL(TestCerts::CERT_VALID) + "\n"});
    m_warehouse.SetRoute("/playable/prod/" + strHash,
                         {200, ContentMaker::ProductDocument("prod", "1.0", vecLayers, ContentMaker::EXTENSION_PATH)});
    m_warehouse.SetRoute("/layer-manifest/prod/with-files", {200, ContentMaker::LayersDocument(vecLayers)});

    const std::string strListening =
        m_librarian.StartListening("librarian", {QM_CONTENT_LIBRARIAN_PROGRAM}, m_dir / "librarian.log",
                                   {CLibrarianUser::LIBRARIAN_PORT}, m_dir / "librarian.log");
    ASSERT_EQ("", strListening);

    LogCapture capture;
    CPocketServer::SetRequestDelayForTesting(std::chrono::milliseconds(100));
    const auto spLibrarian = CLibrarianUser::Create(std::chrono::seconds(32));
    ASSERT_TRUE(spLibrarian);
    auto spServer = CPocketServer::Create(spLibrarian, CKRString(m_memcached.Address()));
    ASSERT_TRUE(spServer) << capture.Dump();
    CapturingGateway gateway(spServer.get());
    spServer->AttachGateway(&gateway);
    ASSERT_TRUE(spServer->StartPocket(CPocketServerStartInfo(
        CKRString(pathContent.string()), CCWConnectData(CKRString("127.0.0.1"), m_warehouse.Port(), CProxyCredentials()),
        false, CKRString("prod"), CKRString(strHash), CKRString("en"), CKRString("p1"), CKRString("127.0.0.1"), 0)));
    WaitFor(
        [&]
        {
            if (!spServer->UpdatePocketServer())
                spServer->SetPocketStatus(POCKET_SERVER_STATUS_FAILED);
            const POCKET_SERVER_STATUS eStatus = spServer->GetStatus();
            return eStatus == POCKET_SERVER_STATUS_READY || eStatus == POCKET_SERVER_STATUS_FAILED;
        },
        std::chrono::seconds(120));
    EXPECT_EQ((std::vector<std::string> {"DOWNLOADING", "DOWNLOADED", "LAUNCHING", "READY"}), gateway.Statuses())
        << capture.Dump();
    EXPECT_TRUE(std::filesystem::is_regular_file(pathContent / "prod" / "product.xml"));
    EXPECT_EQ(1, m_warehouse.CountRequests("/playable/prod/" + strHash));

    spServer.reset();
    bool bQuitting = false;
    EXPECT_TRUE(spLibrarian->RequestQuit(&bQuitting));
    EXPECT_EQ(0, m_librarian.WaitForExit(60));
}
