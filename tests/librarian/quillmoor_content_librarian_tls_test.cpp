// The librarian program refuses chunk servers it cannot verify, end to end: products petitioned
// at once in one run, each from its own warehouse whose chunk servers or download addresses are
// wrong in one way, so the client's real attempts (about half a minute) are waited out once for
// all of them. One product served properly shows the others fail for their one fault.

#include "LibrarianProgramFixture.h"

#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TlsOnLibrarianPort : public LibrarianProgramFixture
{
protected:
    // A product of its own, published by a warehouse of its own whose chunk-server list is strList.
    // Plans are told apart by their reference, so each pointer bears its product's name.
    struct Served
    {
        std::string strProduct;
        MadeLayer layer;
        std::unique_ptr<WarehouseServer> spWarehouse;
        std::int32_t nToken = -1;
    };

    void Serve(Served& rServed, const std::string& strList)
    {
        rServed.spWarehouse = std::make_unique<WarehouseServer>();
        ASSERT_TRUE(rServed.spWarehouse->Start()) << rServed.spWarehouse->Error();
        ContentMaker::WriteArchives(m_nginx.ServedDir(), rServed.strProduct, {rServed.layer});
        rServed.spWarehouse->SetRoute("/ssl-download-locations", {200, strList});
        rServed.spWarehouse->SetRoute("/pointer/" + rServed.strProduct + "/win32",
                                      {200, ContentMaker::ProductDocument(rServed.strProduct, "1.0", {rServed.layer})});
        rServed.spWarehouse->SetRoute("/layer-manifest/" + rServed.strProduct + "/with-files",
                                      {200, ContentMaker::LayersDocument({rServed.layer})});
    }
    void Petition(Served& rServed)
    {
        const CCWConnectData objWarehouse("127.0.0.1", rServed.spWarehouse->Port(), CProxyCredentials());
        EXPECT_TRUE(m_client.PetitionAuthorizeInstallCWProductRef(
            &rServed.nToken, CCWProductRef(CKRString(std::string_view(rServed.strProduct))), objWarehouse, false))
            << m_client.GetError();
    }
    // Read once the log holds nAtLeast lines: nginx writes a fetch's line only after its
    // response has gone out, so a fetch the plan is done with may not be there yet.
    int NginxFetches(const std::string& strProduct, std::size_t nAtLeast) const
    {
        int nFetches = 0;
        for (const AccessLine& rLine : m_nginx.AccessLogOf(nAtLeast))
            nFetches += rLine.strPath.rfind("/" + strProduct + "/", 0) == 0 ? 1 : 0;
        return nFetches;
    }
    // The bytes of every archive the product's install left beside its layer folders.
    std::uintmax_t ArchiveBytes(const std::string& strProduct) const
    {
        std::uintmax_t uBytes = 0;
        const fs::path pathProduct = ContentDir() / strProduct;
        if (!fs::is_directory(pathProduct))
            return 0;
        for (const auto& rEntry : fs::recursive_directory_iterator(pathProduct))
            if (rEntry.is_regular_file() && rEntry.path().parent_path().native().ends_with("-archives"))
                uBytes += rEntry.file_size();
        return uBytes;
    }
};

TEST_F(TlsOnLibrarianPort, UnverifiedChunkServersAndOtherSchemesAreNeverFetchedFrom)
{
    // A plain http server holding every archive: any request it gets is a fault.
    WarehouseServer plain;
    ASSERT_TRUE(plain.Start()) << plain.Error();
    plain.SetServedDir(m_nginx.ServedDir());
    const std::string strPlain = "127.0.0.1:" + std::to_string(plain.Port());

    std::vector<Served> vecServed(6);
    const char* const aszProducts[] = {"valid", "expired", "otherhost", "otherca", "httponly", "schemes"};
    for (std::size_t nIndex = 0; nIndex < vecServed.size(); ++nIndex)
    {
        vecServed[nIndex].strProduct = aszProducts[nIndex];
        vecServed[nIndex].layer = ContentMaker::GenerateLayer("base", 40 + static_cast<unsigned>(nIndex), 1, 2, 2000);
    }
    // Every address of the chunk names a place holding the archive, none of them over https.
    MadeLayer& rSchemes = vecServed[5].layer;
    rSchemes.vecChunks[0].vecAddresses = {"ftp://" + strPlain, "file://" + m_nginx.ServedDir().native(),
                                          "http://" + strPlain};
    Serve(vecServed[0], m_nginx.URL(TestCerts::CERT_VALID) + "\n");
    Serve(vecServed[1], m_nginx.URL(TestCerts::CERT_EXPIRED) + "\n");
    Serve(vecServed[2], m_nginx.URL(TestCerts::CERT_OTHER_HOST) + "\n");
    Serve(vecServed[3], m_nginx.URL(TestCerts::CERT_OTHER_CA) + "\n");
    Serve(vecServed[4], "http://" + strPlain + "\n");
    Serve(vecServed[5], m_nginx.URL(TestCerts::CERT_VALID) + "\n");
    ASSERT_TRUE(fs::exists(m_nginx.ServedDir() / "schemes" / rSchemes.vecChunks[0].strHash));

    PeerProcess program;
    ASSERT_TRUE(StartProgram(program, "librarian.log", {SHORT_RETRY_DELAY}));
    ASSERT_TRUE(program.IsRunning()) << "the port answered, but not this program";
    for (Served& rServed : vecServed)
    {
        Petition(rServed);
        ASSERT_GE(rServed.nToken, 0) << rServed.strProduct;
    }
    // Every petition is polled until its plan ends: one left unpolled for the librarian's petition
    // time-out would read as ERROR whatever its plan does.
    std::vector<ChangeState> vecEnds(vecServed.size(), CHANGE_STATE_UNKNOWN);
    const auto Ended = [](ChangeState eState)
    { return eState == CHANGE_STATE_FINISHED || eState == CHANGE_STATE_ERROR; };
    WaitFor(
        [&]
        {
            bool bAllEnded = true;
            for (std::size_t nIndex = 0; nIndex < vecServed.size(); ++nIndex)
            {
                if (!Ended(vecEnds[nIndex]))
                    vecEnds[nIndex] = Status(vecServed[nIndex].nToken).GetState();
                bAllEnded = bAllEnded && Ended(vecEnds[nIndex]);
            }
            return bAllEnded;
        },
        std::chrono::seconds(120));
    for (std::size_t nIndex = 0; nIndex < vecServed.size(); ++nIndex)
    {
        const Served& rServed = vecServed[nIndex];
        SCOPED_TRACE(rServed.strProduct);
        const ChangeState eExpected = rServed.strProduct == "valid" ? CHANGE_STATE_FINISHED : CHANGE_STATE_ERROR;
        EXPECT_EQ(eExpected, vecEnds[nIndex]);
        // Only the valid server's fetch comes through.
        const int nFetches = NginxFetches(rServed.strProduct, 1);
        EXPECT_EQ(eExpected == CHANGE_STATE_FINISHED ? 1 : 0, nFetches);
        EXPECT_EQ(0u, ArchiveBytes(rServed.strProduct));
    }
    const std::string strLog = TempDir::ReadFile(m_dir / "librarian.log");
    for (const Served& rServed : vecServed)
    {
        if (rServed.strProduct == "valid")
            continue;
        // Each failed for its chunk, after the client's attempts.
        const std::string strLine = "Failed to download archive for chunk " + rServed.layer.vecChunks[0].strHash;
        EXPECT_NE(std::string::npos, strLog.find(strLine)) << rServed.strProduct;
        EXPECT_FALSE(fs::exists(ContentDir() / rServed.strProduct / "product.xml")) << rServed.strProduct;
    }
    EXPECT_NE(std::string::npos, strLog.find("Ignoring non-secure chunk server: http://" + strPlain));
    // The certificates are refused by verification, the other schemes before any connection.
    EXPECT_NE(std::string::npos, strLog.find("CURL: Error 60 performing request: ")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("CURL: Error 1 performing request: ")) << strLog;
    EXPECT_EQ(0, plain.Connections());
    EXPECT_TRUE(plain.Requests().empty());
    EXPECT_TRUE(fs::exists(ContentDir() / "valid" / "product.xml"));
}

} // namespace
