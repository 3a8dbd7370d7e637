/*
 * Runs a good and a cut extraction on a real operation queue while the test thread keeps copying
 * the shared progress. Each copy must show no fewer installed bytes than the one before.
 * Afterwards the good operation is finished with the expected chunk, and the cut one has the
 * failed status, no chunk, and its downloaded archive gone.
 */
#include "quillmoor/librarian/layers/CLibrarianOperExtractChunk.h"

#include "quillmoor/model/CChangeProgress.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"
#include "support/TempDir.h"
#include "support/peers/ContentMaker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// On the queue the worker adds to the bytes installed while the plan's thread copies the
// progress; a failed extraction comes back as the failed status.
TEST(LibrarianOperExtractChunk, OnTheQueueProgressIsCopiedWhileTheWorkerCountsAndFailureIsTheStatus)
{
    TempDir objDir;
    MadeChunk made = ContentMaker::GenerateChunk(11, 16, 64 * 1024);
    ContentMaker::FinishChunk(made);
    const fs::path pathGood = objDir.WriteFile("archives/good", made.strArchive);
    // Only a third of the archive, so extraction fails partway after writing some files.
    const fs::path pathCut = objDir.WriteFile("archives/cut", made.strArchive.substr(0, made.strArchive.size() / 3));

    const std::shared_ptr<CChunk> spExpected = CChunk::Create();
    ASSERT_TRUE(spExpected->SetHash(CKRString(made.strHash)));
    ASSERT_TRUE(spExpected->SetSize(made.uSize));
    // The expected chunk lists every file, as the warehouse would.
    for (const MadeFile& rFile : made.vecFiles)
        ASSERT_TRUE(spExpected->AddFile(CKRString(rFile.strPath), CKRString(rFile.strHash), rFile.strContent.size()));

    CChangeProgress objProgress;
    auto spQueue = CQuillmoorOperationQueue::Create();
    ASSERT_NE(nullptr, spQueue);
    // Each operation gets its own layer folder, so the two never write to the same files, while
    // both count into one progress object.
    auto* pGood = new CLibrarianOperExtractChunk(&objProgress, CKRString(pathGood.native()),
                                                 CKRString((objDir / "good").native()), *spExpected, true);
    auto* pCut = new CLibrarianOperExtractChunk(&objProgress, CKRString(pathCut.native()),
                                                CKRString((objDir / "cut").native()), *spExpected, true);
    ASSERT_TRUE(spQueue->QueueOperation(pGood));
    ASSERT_TRUE(spQueue->QueueOperation(pCut));
    std::uint64_t uLast = 0;
    // Busy-waits until both operations have left pending, copying the progress the whole time so
    // copies overlap the workers' updates.
    while (pGood->GetStatus() == OPER_STATUS_PENDING || pCut->GetStatus() == OPER_STATUS_PENDING)
    {
        // The copy is taken while a worker may be adding to the counts.
        const CChangeProgress objCopy = objProgress;
        EXPECT_GE(objCopy.m_uBytesInstalled.load(), uLast);
        uLast = objCopy.m_uBytesInstalled.load();
    }
    EXPECT_EQ(pGood->GetStatus(), OPER_STATUS_FINISHED);
    ASSERT_TRUE(pGood->GetChunk());
    EXPECT_EQ(pGood->GetChunk()->GetHash().ToStdString(), made.strHash);
    EXPECT_EQ(pCut->GetStatus(), OPER_STATUS_FAILED);
    EXPECT_FALSE(pCut->GetChunk());
    EXPECT_FALSE(fs::exists(pathCut));
    pGood->Release();
    pCut->Release();
    // At least the chunk size, because the cut operation may have counted some bytes before it
    // failed.
    EXPECT_GE(objProgress.m_uBytesInstalled.load(), made.uSize);
}

} // namespace
