// The librarian program installs content end to end: started as a process over a content
// folder named by its registry file, asked over its port as a client asks, against the test
// warehouse and nginx as the HTTPS chunk server.

#include "LibrarianProgramFixture.h"

#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/services/CContentLocator.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class InstallOnLibrarianPort : public LibrarianProgramFixture
{
};

TEST_F(InstallOnLibrarianPort, APointerIsCostedThenInstalledAndThenFoundInstalledWithoutTheWarehouse)
{
    const MadeLayer base = ContentMaker::GenerateLayer("base", 1, 2, 2, 3000);
    Publish("1.0", {base});
    const CCWProductRef pointer(CKRString("demo"));
    PeerProcess program;
    ASSERT_TRUE(StartProgram(program, "librarian.log"));

    const std::int32_t nStatus = StatusPetition(pointer);
    ASSERT_GE(nStatus, 0);
    const CChangePlanStatus objReady = WaitForState(nStatus, CHANGE_STATE_READY_TO_START);
    ASSERT_EQ(CHANGE_STATE_READY_TO_START, objReady.GetState());
    std::uint64_t uArchives = 0;
    std::uint64_t uContent = 0;
    for (const MadeChunk& rChunk : base.vecChunks)
    {
        uArchives += rChunk.strArchive.size();
        uContent += rChunk.uSize;
    }
    EXPECT_EQ(uArchives, objReady.GetCost().m_uBytesToDownload);
    EXPECT_EQ(uContent, objReady.GetCost().m_uBytesToInstall);
    EXPECT_EQ(0u, objReady.GetProgress().m_uBytesDownloaded.load());
    EXPECT_EQ(0u, objReady.GetProgress().m_uBytesInstalled.load());
    const auto vecRequests = m_warehouse.Requests();
    ASSERT_EQ(2u, vecRequests.size());
    EXPECT_EQ("/pointer/demo/win32", vecRequests[0].strTarget);
    EXPECT_EQ("POST", vecRequests[1].strMethod);
    for (const WarehouseRequestLine& rLine : vecRequests)
        EXPECT_FALSE(rLine.strUserAgent.empty());
    EXPECT_EQ(0, ChunkFetches());

    const std::int32_t nAuthorize = AuthorizePetition(pointer);
    ASSERT_GE(nAuthorize, 0);
    const CChangePlanStatus objDone = WaitForState(nAuthorize, CHANGE_STATE_FINISHED);
    ASSERT_EQ(CHANGE_STATE_FINISHED, objDone.GetState());
    EXPECT_EQ(uArchives, objDone.GetProgress().m_uBytesDownloaded.load());
    EXPECT_EQ(uContent, objDone.GetProgress().m_uBytesInstalled.load());
    const fs::path pathLayer = ProductDir() / base.strHash.substr(0, 32);
    for (const MadeChunk& rChunk : base.vecChunks)
        for (const MadeFile& rFile : rChunk.vecFiles)
            EXPECT_EQ(rFile.strContent, TempDir::ReadFile(pathLayer / rFile.strPath));
    EXPECT_TRUE(fs::exists(pathLayer / "chunks.xml"));
    EXPECT_FALSE(fs::exists(pathLayer.native() + "-archives"));
    const std::string strProductFile = TempDir::ReadFile(ProductDir() / "product.xml");
    EXPECT_NE(std::string::npos, strProductFile.find("\"prod\""));
    EXPECT_NE(std::string::npos, strProductFile.find("\"main\""));
    const std::string strLock = TempDir::ReadFile(ProductDir() / ".librarian.lock");
    EXPECT_EQ(std::to_string(program.Pid()), strLock.substr(0, strLock.find_first_of("\r\n")));

    // Asked again, the finished plan answers without the warehouse.
    const std::size_t uRequests = m_warehouse.Requests().size();
    const std::int32_t nAgain = StatusPetition(pointer);
    EXPECT_EQ(CHANGE_STATE_FINISHED, WaitForState(nAgain, CHANGE_STATE_FINISHED).GetState());
    EXPECT_EQ(uRequests, m_warehouse.Requests().size());
    EXPECT_EQ(1, m_warehouse.CountRequests("/pointer/demo/win32"));

    // The librarian quits once its petitions are forgotten.
    for (const std::int32_t nToken : {nStatus, nAuthorize, nAgain})
        EXPECT_TRUE(m_client.RequestPetitionForget(nToken));
    bool bWillQuit = false;
    ASSERT_TRUE(m_client.RequestQuit(&bWillQuit));
    EXPECT_TRUE(bWillQuit);
    EXPECT_EQ(0, program.WaitForExit(60));
    EXPECT_FALSE(fs::exists(ProductDir() / ".librarian.lock"));

    // A new process finds the playable installed without asking the warehouse.
    const auto spProduct = CProduct::CreateFromContentDir(
        CContentLocator(CKRString(std::string_view(ContentDir().native()))), CKRString(PRODUCT));
    ASSERT_NE(nullptr, spProduct);
    ASSERT_TRUE(spProduct->LoadProduct(CProduct::LOAD_CONTINUE_ON_ERROR));
    ASSERT_FALSE(spProduct->GetReleases().empty());
    ASSERT_FALSE(spProduct->GetReleases()[0]->GetPlayables().empty());
    const CKRString strPlayableHash = spProduct->GetReleases()[0]->GetPlayables()[0]->GetHash();
    PeerProcess second;
    ASSERT_TRUE(StartProgram(second, "second.log"));
    const std::int32_t nByHash = StatusPetition(CCWProductRef::CreatePlayableHash(PRODUCT, strPlayableHash));
    EXPECT_EQ(CHANGE_STATE_FINISHED, WaitForState(nByHash, CHANGE_STATE_FINISHED).GetState());
    EXPECT_EQ(uRequests, m_warehouse.Requests().size());
}

// The layer writes its own list as chunks.xml at its root, so a chunk holding a file of that name
// could never lie whole on disk: the warehouse's list naming it is refused as a path outside the
// layer is, before anything is fetched. Below the root the name is a file like any other.
TEST_F(InstallOnLibrarianPort, AChunkNamingTheLayersOwnListIsRefusedBeforeAnythingIsFetched)
{
    MadeLayer base = ContentMaker::GenerateLayer("base", 1, 1, 2, 3000);
    MadeChunk listed;
    listed.vecFiles = {{"chunks.xml", "<chunks/>", ""}, {"sub/chunks.xml", "below the root", ""}};
    ContentMaker::FinishChunk(listed);
    base.vecChunks.push_back(listed);
    ContentMaker::FinishLayer(base);
    Publish("1.0", {base});
    PeerProcess program;
    ASSERT_TRUE(StartProgram(program, "librarian.log", {SHORT_RETRY_DELAY}));

    const std::int32_t nAuthorize = AuthorizePetition(CCWProductRef(CKRString("demo")));
    ASSERT_GE(nAuthorize, 0);
    const std::string strLog = (m_dir / "librarian.log").native();
    EXPECT_EQ(CHANGE_STATE_ERROR, WaitForState(nAuthorize, CHANGE_STATE_FINISHED).GetState())
        << TempDir::ReadFile(strLog);
    EXPECT_NE(std::string::npos, TempDir::ReadFile(strLog).find(
                                     "Refused file path 'chunks.xml': it must stay inside the chunk folder"))
        << TempDir::ReadFile(strLog);
    EXPECT_EQ(0, ChunkFetches());
    EXPECT_FALSE(fs::exists(ProductDir() / base.strHash.substr(0, 32)));
    EXPECT_FALSE(fs::exists(ProductDir() / "product.xml"));
}

// A FIFO where one product's lock file lies fails that product's petition with a line naming the
// file, without waiting for a writer: every other product is still served and Quit still ends it.
TEST_F(InstallOnLibrarianPort, AFifoWhereALockFileLiesFailsOnlyThatProduct)
{
    const MadeLayer base = ContentMaker::GenerateLayer("base", 1, 1, 1, 100);
    Publish("1.0", {base});
    const fs::path pathFifo = ContentDir() / "other" / ".librarian.lock";
    fs::create_directories(pathFifo.parent_path());
    ASSERT_EQ(0, ::mkfifo(pathFifo.c_str(), 0600));
    PeerProcess program;
    ASSERT_TRUE(StartProgram(program, "librarian.log"));

    const std::int32_t nOther =
        StatusPetition(CCWProductRef::CreatePlayableHash(CKRString("other"), CKRString(std::string(64, 'a'))));
    ASSERT_GE(nOther, 0);
    EXPECT_EQ(CHANGE_STATE_ERROR, WaitForState(nOther, CHANGE_STATE_ERROR).GetState());
    const std::string strLine = "Product lock file '" + pathFifo.string() + "' is not a regular file.";
    EXPECT_NE(std::string::npos, TempDir::ReadFile(m_dir / "librarian.log").find(strLine));

    const std::int32_t nAuthorize = AuthorizePetition(CCWProductRef(CKRString("demo")));
    ASSERT_GE(nAuthorize, 0);
    EXPECT_EQ(CHANGE_STATE_FINISHED, WaitForState(nAuthorize, CHANGE_STATE_FINISHED).GetState());

    for (const std::int32_t nToken : {nOther, nAuthorize})
        EXPECT_TRUE(m_client.RequestPetitionForget(nToken));
    bool bWillQuit = false;
    ASSERT_TRUE(m_client.RequestQuit(&bWillQuit));
    EXPECT_TRUE(bWillQuit);
    EXPECT_EQ(0, program.WaitForExit(60));
    EXPECT_TRUE(fs::is_fifo(pathFifo));
}

} // namespace
