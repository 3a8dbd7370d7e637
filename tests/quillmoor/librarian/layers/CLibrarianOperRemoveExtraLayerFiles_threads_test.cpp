/*
 * Runs the removal of 200 extra 5-byte files on a real queue while the test thread keeps copying
 * the progress. The uninstalled count seen in the copies must never go down, and it must end at
 * the sum of all the file sizes.
 */
#include "quillmoor/librarian/layers/CLibrarianOperRemoveExtraLayerFiles.h"

#include "LayerDiffFixture.h"

#include "quillmoor/services/CQuillmoorOperationQueue.h"
#include "quillmoor/model/CChangeProgress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The plan's thread copies the status while the worker adds to the bytes uninstalled.
TEST(LibrarianOperRemoveExtraLayerFiles, ProgressIsCopiedWhileTheWorkerCounts)
{
    LayerDiffFixture objLayer;
    constexpr int FILE_COUNT = 200;
    for (int n = 0; n < FILE_COUNT; ++n)
        objLayer.Write("extra/" + std::to_string(n), "12345");
    const auto spDiff = objLayer.Diff();
    ASSERT_TRUE(spDiff);

    CChangeProgress objProgress;
    auto spQueue = CQuillmoorOperationQueue::Create();
    ASSERT_NE(nullptr, spQueue);
    auto* pOperation = new CLibrarianOperRemoveExtraLayerFiles(&objProgress, spDiff);
    ASSERT_TRUE(spQueue->QueueOperation(pOperation));
    std::uint64_t uLast = 0;
    while (pOperation->GetStatus() == OPER_STATUS_PENDING)
    {
        // The copy is taken while the worker may be adding to the uninstalled count.
        const CChangeProgress objCopy = objProgress;
        EXPECT_GE(objCopy.m_uBytesUninstalled.load(), uLast);
        uLast = objCopy.m_uBytesUninstalled.load();
    }
    EXPECT_EQ(pOperation->GetStatus(), OPER_STATUS_FINISHED);
    pOperation->Release();
    // 200 files of 5 bytes each: 1000 bytes uninstalled.
    EXPECT_EQ(objProgress.m_uBytesUninstalled.load(), 5u * FILE_COUNT);
}

} // namespace
