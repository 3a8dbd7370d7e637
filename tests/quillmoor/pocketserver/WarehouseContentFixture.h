#pragma once
// Content a pocket can run, served by the test warehouse and nginx to the real librarian
// program: the "Bin" layer holds the test extension, the release names it and has the locale
// "en". The content folder is the one the registry names. Suites that use it end in
// "OnLibrarianPort" (they take the librarian's port in turns).

#include "quillmoor/protocol/CLibrarianUser.h"
#include "support/TempDir.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/NginxPeer.h"
#include "support/peers/PeerProcess.h"
#include "support/peers/WarehouseServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class WarehouseContentFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_nginx.Start()) << m_nginx.Error();
        ASSERT_TRUE(m_warehouse.Start()) << m_warehouse.Error();
        std::filesystem::create_directories(ContentDir());
        std::filesystem::copy_file(m_nginx.CAFile(), ContentDir() / "ca-cert.pem");
        std::filesystem::create_directories(RegistryFile().parent_path());
        std::ofstream(RegistryFile()) << "Content Directory=" << ContentDir().native() << "\n";

        m_vecLayers = {ContentMaker::ExtensionLayer(std::string(QM_TEST_EXTENSION_DIR) + "/qm_test_ext_gen2.so"),
                       ContentMaker::GenerateLayer("Data", 3, 1, 2, 200)};
        ContentMaker::WriteArchives(m_nginx.ServedDir(), "prod", m_vecLayers);
        m_warehouse.SetRoute("/ssl-download-locations", {200, m_nginx.URL(TestCerts::CERT_VALID) + "\n"});
        m_warehouse.SetRoute("/playable/prod/" + m_strHash, {200, ProductDocument()});
        m_warehouse.SetRoute("/layer-manifest/prod/with-files", {200, ContentMaker::LayersDocument(m_vecLayers)});

        ASSERT_EQ("", m_librarian.StartListening("librarian", {QM_CONTENT_LIBRARIAN_PROGRAM}, m_dir / "librarian.log",
                                                 {CLibrarianUser::LIBRARIAN_PORT}, m_dir / "librarian.log"));
    }
    void TearDown() override
    {
        // Asked to quit as a client asks; stopped by its pid when it does not.
        if (const auto spUser = CLibrarianUser::Create(std::chrono::seconds(8)))
        {
            bool bQuitting = false;
            spUser->RequestQuit(&bQuitting);
        }
        EXPECT_EQ(0, m_librarian.WaitForExit(60));
        std::error_code ec;
        std::filesystem::remove(RegistryFile(), ec);
        std::filesystem::remove(ControlFile(), ec);
    }

    // The test extension, loaded in another process, reads its steering from here.
    static std::filesystem::path ControlFile()
    {
        return std::filesystem::path(std::getenv("HOME")) / "quillmoor_test_extension.ctl";
    }

    static std::filesystem::path RegistryFile()
    {
        return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Tarvo Keld Software" / "Quillmoor" /
               "registry";
    }
    std::filesystem::path ContentDir() const { return m_dir / "content"; }
    // The warehouse's document of the playable m_strHash names.
    std::string ProductDocument() const
    {
        return ContentMaker::ProductDocument("prod", "1.0", m_vecLayers, ContentMaker::EXTENSION_PATH);
    }

    TempDir m_dir;
    NginxPeer m_nginx {m_dir / "nginx"};
    WarehouseServer m_warehouse;
    PeerProcess m_librarian;
    std::vector<MadeLayer> m_vecLayers;
    const std::string m_strHash = ContentMaker::PlayableHash("prod", "1.0");
};
