// One pocket server run against the real librarian program through the librarian client: the
// download petition installs the test warehouse's content, whose "Bin" layer holds the test
// extension, and the server launches it to READY, publishing to Debian's memcached.
#include "quillmoor/pocketserver/CPocketServer.h"

#include "CapturingGateway.h"
#include "WarehouseContentFixture.h"
#include "quillmoor/pocketserver/CPocketServerLib.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"
#include "support/peers/MemcachedPeer.h"

namespace {

// Adds a memcached peer, kept under the fixture's directory, to the warehouse and content set up
// by WarehouseContentFixture.
class PocketServerOnLibrarianPort : public WarehouseContentFixture
{
protected:
    void SetUp() override
    {
        WarehouseContentFixture::SetUp();
        // If the base setup failed, memcached is not started and the test body is skipped.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_memcached.Start()) << m_memcached.Error();
    }
    void TearDown() override
    {
        WarehouseContentFixture::TearDown();
        // The library is cleaned up after the base teardown, so no test leaves it initialised.
        CPocketServerLib::CleanupLibrary();
    }

    MemcachedPeer m_memcached {m_dir / "memcached"};
};

} // namespace

TEST_F(PocketServerOnLibrarianPort, ContentFromTheWarehouseIsInstalledAndLaunched)
{
    // Cleaning up first means InitLibrary starts from an uninitialised library.
    CPocketServerLib::CleanupLibrary();
    ASSERT_TRUE(CPocketServerLib::InitLibrary());
    LogCapture capture;
    const auto spLibrarian = CLibrarianUser::Create(std::chrono::seconds(32));
    ASSERT_TRUE(spLibrarian);
    auto spServer = CPocketServer::Create(spLibrarian, CKRString(m_memcached.Address()));
    ASSERT_TRUE(spServer) << capture.Dump();
    // A 100 ms delay instead of TIME_REQUEST_DELAY (3 s) keeps the petition status polling quick.
    spServer->SetRequestDelay(std::chrono::milliseconds(100));
    CapturingGateway gateway(spServer.get());
    spServer->AttachGateway(&gateway);
    ASSERT_TRUE(spServer->StartPocket(CPocketServerStartInfo(
        CKRString(ContentDir().string()),
        CCWConnectData(CKRString("127.0.0.1"), m_warehouse.Port(), CProxyCredentials()), false, CKRString("prod"),
        CKRString(m_strHash), CKRString("en"), CKRString("p1"), CKRString("127.0.0.1"), 0)));
    // The lambda drives the passes itself, and a failed UpdatePocketServer becomes FAILED. The
    // wait ends on READY or FAILED, or after 120 s. Its result is not checked, so a timeout only
    // shows up in the status list checked below.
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
    EXPECT_TRUE(std::filesystem::is_regular_file(ContentDir() / "prod" / "product.xml"));
    // The warehouse must see exactly one request for the playable's content.
    EXPECT_EQ(1, m_warehouse.CountRequests("/playable/prod/" + m_strHash));
}
