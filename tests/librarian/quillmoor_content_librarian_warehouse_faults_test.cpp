// The librarian program against a faulty warehouse, with its own time-outs: one kind of fault a
// test, each in the product document the pointer names. Its log lines are read from its output,
// which the test sends to a file.

#include "LibrarianProgramFixture.h"

#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"

#include "support/FolderTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string POINTER_TARGET = "/pointer/demo/win32";

class WarehouseFaultsOnLibrarianPort : public LibrarianProgramFixture
{
protected:
    void SetUp() override
    {
        LibrarianProgramFixture::SetUp();
        Publish("1.0", {m_base});
        m_strDoc = ContentMaker::ProductDocument(PRODUCT, "1.0", {m_base});
    }
    // Authorizes the pointer's install in a started program; the state the plan ends in. What
    // these tests count is the client's requests, not the time between them.
    ChangeState Install(PeerProcess& rProgram, const std::vector<std::string>& vecEnv = {SHORT_RETRY_DELAY})
    {
        if (!StartProgram(rProgram, "librarian.log", vecEnv))
            return CHANGE_STATE_UNKNOWN;
        const std::int32_t nToken = AuthorizePetition(CCWProductRef(CKRString("demo")));
        if (nToken < 0)
            return CHANGE_STATE_UNKNOWN;
        return WaitForState(nToken, CHANGE_STATE_FINISHED).GetState();
    }
    void ExpectInstalled() const
    {
        const fs::path pathLayer = ProductDir() / m_base.strHash.substr(0, 32);
        for (const MadeChunk& rChunk : m_base.vecChunks)
            for (const MadeFile& rFile : rChunk.vecFiles)
                EXPECT_EQ(rFile.strContent, TempDir::ReadFile(pathLayer / rFile.strPath)) << rFile.strPath;
        EXPECT_TRUE(fs::exists(pathLayer / "chunks.xml"));
        EXPECT_TRUE(fs::exists(ProductDir() / "product.xml"));
        EXPECT_FALSE(fs::exists(pathLayer.native() + "-archives"));
    }
    std::string ProgramLog() const { return TempDir::ReadFile(m_dir / "librarian.log"); }

    const MadeLayer m_base = ContentMaker::GenerateLayer("base", 1, 2, 2, 3000);
    std::string m_strDoc;
};

TEST_F(WarehouseFaultsOnLibrarianPort, AnErrorStatusAFewTimesIsRetriedUntilTheInstallFinishes)
{
    WarehouseRoute route {200, m_strDoc};
    route.nFailTimes = 3;
    m_warehouse.SetRoute(POINTER_TARGET, route);
    PeerProcess program;
    ASSERT_EQ(CHANGE_STATE_FINISHED, Install(program)) << ProgramLog();
    EXPECT_EQ(4, m_warehouse.CountRequests(POINTER_TARGET));
    ExpectInstalled();
}

TEST_F(WarehouseFaultsOnLibrarianPort, ADocumentNotFoundThroughoutEndsInErrorWithNothingWritten)
{
    WarehouseRoute route {404, "not here"};
    m_warehouse.SetRoute(POINTER_TARGET, route);
    const auto mapBefore = FolderTree(ContentDir());
    PeerProcess program;
    ASSERT_EQ(CHANGE_STATE_ERROR, Install(program)) << ProgramLog();
    EXPECT_EQ(CContentWarehouseClient::MAX_ATTEMPTS, m_warehouse.CountRequests(POINTER_TARGET));
    EXPECT_EQ(0, ChunkFetches());
    EXPECT_EQ(mapBefore, FolderTree(ContentDir()));
}

// The first answer stops part way for longer than the librarian's low-speed window; a client
// that waited it out would get the whole document from that one request.
TEST_F(WarehouseFaultsOnLibrarianPort, AStalledDocumentIsAbandonedByTheLowSpeedLimitAndAskedAgain)
{
    WarehouseRoute route {200, m_strDoc};
    route.nStallAfter = static_cast<long long>(m_strDoc.size() / 2);
    route.nStallMs = 100 * 1000;
    route.nFaultyTimes = 1;
    m_warehouse.SetRoute(POINTER_TARGET, route);
    PeerProcess program;
    ASSERT_EQ(CHANGE_STATE_FINISHED, Install(program, {SHORT_RETRY_DELAY, SHORT_LOW_SPEED_TIME})) << ProgramLog();
    EXPECT_EQ(2, m_warehouse.CountRequests(POINTER_TARGET));
    EXPECT_NE(std::string::npos, ProgramLog().find("CURL: Error 28 performing request: ")) << ProgramLog();
    ExpectInstalled();
}

} // namespace
