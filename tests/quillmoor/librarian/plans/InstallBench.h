#pragma once
// A librarian over a fresh content folder, the test warehouse and the nginx HTTPS chunk server,
// with products published to them, for the tests that install content in-process. Plans are
// stepped here as the librarian's main loop steps them.

#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallCWProductRef.h"
#include "quillmoor/librarian/warehouse/CHttpConnection.h"
#include "quillmoor/services/CContentLocator.h"

#include "../warehouse/HttpTestEnv.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/NginxPeer.h"
#include "support/peers/WarehouseServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class InstallBench : public ::testing::Test
{
protected:
    static constexpr const char* PRODUCT = "prod";

    void SetUp() override
    {
        ASSERT_TRUE(m_nginx.Start()) << m_nginx.Error();
        ASSERT_TRUE(m_warehouse.Start()) << m_warehouse.Error();
        m_spEnv = std::make_unique<HttpTestEnv>(TempDir::ReadFile(m_nginx.CAFile()));
        m_warehouse.SetRoute("/ssl-download-locations", {200, m_nginx.URL(TestCerts::CERT_VALID) + "\n"});
        std::filesystem::create_directories(ContentDir());
        m_objSettings.objCWClient.tdRetryDelay = std::chrono::milliseconds(20);
        m_spLibrarian = CContentLibrarian::Create(CContentLocator(Text(ContentDir())), m_objSettings);
        ASSERT_NE(nullptr, m_spLibrarian);
    }

    static CKRString Text(const std::filesystem::path& path) { return CKRString(std::string_view(path.native())); }
    static CKRString K(const std::string& str) { return CKRString(std::string_view(str)); }

    std::filesystem::path ContentDir() const { return m_dir / "content"; }
    std::filesystem::path ProductDir() const { return ContentDir() / PRODUCT; }
    static std::filesystem::path LayerDirOf(const std::filesystem::path& pathProduct, const MadeLayer& rLayer)
    {
        return pathProduct / rLayer.strHash.substr(0, 32);
    }
    std::filesystem::path LayerDir(const MadeLayer& rLayer) const { return LayerDirOf(ProductDir(), rLayer); }

    // The release's product document at the pointer and release paths, its layers and archives.
    void Publish(const std::string& strVersion, const std::vector<MadeLayer>& vecLayers)
    {
        ContentMaker::WriteArchives(m_nginx.ServedDir(), PRODUCT, vecLayers);
        const std::string strDoc = ContentMaker::ProductDocument(PRODUCT, strVersion, vecLayers);
        m_warehouse.SetRoute(PointerTarget(), {200, strDoc});
        m_warehouse.SetRoute("/release/" + std::string(PRODUCT) + "/" + strVersion, {200, strDoc});
        m_warehouse.SetRoute("/playable/" + std::string(PRODUCT) + "/" + ContentMaker::PlayableHash(PRODUCT, strVersion),
                             {200, strDoc});
        m_warehouse.SetRoute("/layer-manifest/" + std::string(PRODUCT) + "/with-files",
                             {200, ContentMaker::LayersDocument(vecLayers)});
    }
    static std::string PointerTarget() { return "/pointer/demo/win32"; }
    static CCWProductRef Pointer() { return CCWProductRef(CKRString("demo")); }

    // One pass of the main loop over the plan: a failed step puts it into ERROR, which is not
    // stepped again; nor is a plan whose proxy waits for credentials, which its status tells.
    static void Pass(CLibrarianChangePlan& rPlan)
    {
        if (rPlan.GetChangeState() != CHANGE_STATE_ERROR && !rPlan.NeedsProxyCredentials() && !rPlan.Execute())
            rPlan.SetStatus(CHANGE_STATE_ERROR);
        rPlan.UpdateProxyAuthStatus();
    }
    // Passes until the plan reaches one of the states; the state it ended in.
    static ChangeState RunUntil(CLibrarianChangePlan& rPlan, std::initializer_list<ChangeState> states)
    {
        WaitFor(
            [&]
            {
                Pass(rPlan);
                return std::find(states.begin(), states.end(), rPlan.GetChangeState()) != states.end() ||
                       rPlan.GetChangeState() == CHANGE_STATE_ERROR;
            },
            std::chrono::seconds(120));
        return rPlan.GetChangeState();
    }

    // An install of the pointer, authorized and run to its end; the state it ended in.
    ChangeState RunPointerInstall()
    {
        auto spPlan = CLibrarianChangePlan_InstallCWProductRef::Create(m_spLibrarian.get(), "127.0.0.1",
                                                                       m_warehouse.Port(), Pointer());
        EXPECT_NE(nullptr, spPlan);
        if (!spPlan)
            return CHANGE_STATE_UNKNOWN;
        spPlan->AuthorizeChangePlan();
        return RunUntil(*spPlan, {CHANGE_STATE_FINISHED});
    }

    static std::uint64_t ArchiveBytes(const std::vector<MadeChunk>& vecChunks)
    {
        std::uint64_t uBytes = 0;
        for (const MadeChunk& rChunk : vecChunks)
            uBytes += rChunk.strArchive.size();
        return uBytes;
    }
    static std::uint64_t ContentBytes(const std::vector<MadeChunk>& vecChunks)
    {
        std::uint64_t uBytes = 0;
        for (const MadeChunk& rChunk : vecChunks)
            uBytes += rChunk.uSize;
        return uBytes;
    }
    // Every file of the layer holds its exact bytes.
    static void ExpectLayerFiles(const std::filesystem::path& pathLayerDir, const MadeLayer& rLayer)
    {
        for (const MadeChunk& rChunk : rLayer.vecChunks)
            for (const MadeFile& rFile : rChunk.vecFiles)
                EXPECT_EQ(rFile.strContent, TempDir::ReadFile(pathLayerDir / rFile.strPath)) << rFile.strPath;
    }
    // The test warehouse, with nginx's valid certificate (signed by the authority of the CA file
    // the client reads), serves nginx's archives in its place, so a test can make one of them fail.
    void ServeChunksFromTestWarehouse()
    {
        const std::filesystem::path pathNginx = m_dir / "nginx";
        m_spChunks = std::make_unique<WarehouseServer>(TempDir::ReadFile(pathNginx / "valid.crt"),
                                                       TempDir::ReadFile(pathNginx / "valid.key"));
        ASSERT_TRUE(m_spChunks->Start()) << m_spChunks->Error();
        m_spChunks->SetServedDir(m_nginx.ServedDir());
        m_warehouse.SetRoute("/ssl-download-locations", {200, m_spChunks->URL() + "\n"});
    }
    // Read once the log holds nAtLeast lines: nginx writes a fetch's line only after its
    // response has gone out, so a fetch the plan is done with may not be there yet.
    int ChunkFetches(std::size_t nAtLeast = 0) const
    {
        int nFetches = 0;
        for (const AccessLine& rLine : m_nginx.AccessLogOf(nAtLeast))
            if (rLine.strPath.rfind("/" + std::string(PRODUCT) + "/", 0) == 0)
                ++nFetches;
        return nFetches;
    }

    TempDir m_dir;
    NginxPeer m_nginx {m_dir.Path() / "nginx"};
    WarehouseServer m_warehouse;
    std::unique_ptr<HttpTestEnv> m_spEnv;
    // What the librarian is made with; a fixture changes it before SetUp makes the librarian.
    CLibrarianSettings m_objSettings;
    std::shared_ptr<CContentLibrarian> m_spLibrarian;
    // The chunk server of ServeChunksFromTestWarehouse.
    std::unique_ptr<WarehouseServer> m_spChunks;
    // Every line of the test, shown when a plan ends other than expected.
    LogCapture m_log;
};
