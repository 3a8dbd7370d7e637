/*
 * Tests two operations on a real queue: the diff of a product's layers against their disk layers,
 * and the removal of the extra files such a diff found. RunOnQueue queues one operation and waits
 * until it leaves pending; each test releases the operation itself. The diff tests check the
 * change cost summed over the layer diffs, failure on a bad layer, and the reader count each diff
 * holds on its layers. The removal tests check which files go, how links are treated, and how
 * every listed byte is counted, even when a removal fails.
 */
#include "quillmoor/librarian/layers/CLibrarianOperDiffProductChunks.h"
#include "quillmoor/librarian/layers/CLibrarianOperRemoveExtraLayerFiles.h"

#include "LayerDiffFixture.h"

#include "quillmoor/services/CQuillmoorOperationQueue.h"
#include "quillmoor/protocol/CChangeCost.h"
#include "quillmoor/model/CChangeProgress.h"
#include "support/FaultyDisk.h"
#include "support/FolderTree.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs one operation on a real queue until it leaves pending; the caller releases it.
template <typename Operation>
OperStatus RunOnQueue(Operation* pOperation)
{
    auto spQueue = CQuillmoorOperationQueue::Create();
    // Without a queue the test is marked failed and the caller gets the failed status, so it does
    // not wait on an operation that never runs.
    if (spQueue == nullptr)
    {
        ADD_FAILURE() << "no operation queue";
        return OPER_STATUS_FAILED;
    }
    EXPECT_TRUE(spQueue->QueueOperation(pOperation));
    EXPECT_TRUE(WaitFor([&] { return pOperation->GetStatus() != OPER_STATUS_PENDING; }));
    // Returns whatever status WaitFor left, so a status that is still pending reaches the caller's
    // assertion.
    return pOperation->GetStatus();
}

TEST(LibrarianOperDiffProductChunks, DiffsEveryLayerInOneTurn)
{
    LayerDiffFixture objFirst;
    objFirst.Intact("A", {{"a.txt", "alpha"}});
    // Listed by the warehouse but never written to disk, so the diff reports this chunk as
    // missing.
    auto spMissing = objFirst.Expect("B", {{"b.txt", "beta"}}); // never written
    spMissing->SetSize(4);
    spMissing->SetArchiveSize(3);
    LayerDiffFixture objSecond;
    objSecond.Intact("C", {{"c.txt", "gamma"}});
    // Not listed by any chunk, so these 6 bytes count as extra.
    objSecond.Write("extra.bin", "123456");

    auto* pOperation = new CLibrarianOperDiffProductChunks(
        {{objFirst.m_spLayer, objFirst.m_spDiskLayer}, {objSecond.m_spLayer, objSecond.m_spDiskLayer}}, true);
    CChangeCost objCost;
    objCost.m_uBytesToDownload = 99;
    LogCapture objLog;
    // Before the operation has run, the cost is refused and left untouched, so the preset 99
    // stays.
    EXPECT_FALSE(pOperation->ComputeChangeCost(objCost)); // not finished yet
    EXPECT_TRUE(objLog.Has("GetStatus() == OPER_STATUS_FINISHED is false"));
    EXPECT_EQ(objCost.m_uBytesToDownload, 99u);

    ASSERT_EQ(RunOnQueue(pOperation), OPER_STATUS_FINISHED);
    ASSERT_EQ(pOperation->GetLayerDiffs().size(), 2u);
    ASSERT_TRUE(pOperation->ComputeChangeCost(objCost));
    // Only the missing chunk costs anything: its archive size 3 to download and its size 4 to
    // install; the extra file adds 6 to uninstall.
    EXPECT_EQ(objCost.m_uBytesToDownload, 3u);
    EXPECT_EQ(objCost.m_uBytesToInstall, 4u);
    EXPECT_EQ(objCost.m_uBytesToUninstall, 6u);
    pOperation->Release();
}

// More layers than are diffed at once: each gets its own diff, its altered file found by hashing.
TEST(LibrarianOperDiffProductChunks, DiffsMoreLayersThanItRunsAtOnce)
{
    std::vector<std::unique_ptr<LayerDiffFixture>> vecLayers;
    CLibrarianOperDiffProductChunks::LayerMap mapLayers;
    // One more than twice the number diffed at once, so the layers span at least three turns.
    for (unsigned n = 0; n < 2 * CLibrarianOperDiffProductChunks::MAX_LAYERS_AT_ONCE + 1; ++n)
    {
        auto spLayer = std::make_unique<LayerDiffFixture>();
        spLayer->Intact("K" + std::to_string(n), {{"kept.bin", std::string(n * 1000, 'k')}});
        // The warehouse chunk's size is set to n + 1 so each layer's share of the install cost
        // differs.
        spLayer->Intact("A" + std::to_string(n), {{"altered.bin", "same size " + std::to_string(n)}})->SetSize(n + 1);
        // Same length as the listed content but different bytes, so only hashing (true below)
        // finds the change.
        spLayer->Write("altered.bin", "SAME SIZE " + std::to_string(n));
        mapLayers[spLayer->m_spLayer] = spLayer->m_spDiskLayer;
        vecLayers.push_back(std::move(spLayer));
    }
    auto* pOperation = new CLibrarianOperDiffProductChunks(mapLayers, true);
    ASSERT_EQ(RunOnQueue(pOperation), OPER_STATUS_FINISHED);
    ASSERT_EQ(pOperation->GetLayerDiffs().size(), vecLayers.size());
    for (const auto& spDiff : pOperation->GetLayerDiffs())
    {
        ASSERT_EQ(spDiff->GetMissingChunks().size(), 1u);
        // The missing chunk is the altered one, named with "A", never the kept one.
        EXPECT_EQ((*spDiff->GetMissingChunks().begin())->GetHash().View().substr(0, 1), "A");
    }
    CChangeCost objCost;
    ASSERT_TRUE(pOperation->ComputeChangeCost(objCost));
    // Each layer adds n + 1, so the total is 1 + 2 + ... + N = N(N + 1) / 2; for example, 3 layers
    // give 6.
    EXPECT_EQ(objCost.m_uBytesToInstall, vecLayers.size() * (vecLayers.size() + 1) / 2);
    pOperation->Release();
}

TEST(LibrarianOperDiffProductChunks, EmptyMapFinishesWithNoDiffs)
{
    auto* pOperation = new CLibrarianOperDiffProductChunks({}, false);
    ASSERT_EQ(RunOnQueue(pOperation), OPER_STATUS_FINISHED);
    EXPECT_TRUE(pOperation->GetLayerDiffs().empty());
    CChangeCost objCost;
    // A successful ComputeChangeCost overwrites the whole cost, so the preset 5 must be cleared.
    objCost.m_uBytesToInstall = 5;
    EXPECT_TRUE(pOperation->ComputeChangeCost(objCost));
    EXPECT_EQ(objCost, CChangeCost());
    pOperation->Release();
}

TEST(LibrarianOperDiffProductChunks, AFailedLayerFailsTheOperation)
{
    LayerDiffFixture objLayer;
    objLayer.Intact("A", {{"a.txt", "alpha"}});
    LogCapture objLog;
    // A layer without a disk layer fails the whole operation.
    auto* pNullDisk = new CLibrarianOperDiffProductChunks({{objLayer.m_spLayer, nullptr}}, false);
    EXPECT_EQ(RunOnQueue(pNullDisk), OPER_STATUS_FAILED);
    EXPECT_TRUE(objLog.Has("spDiskLayer is NULL"));
    pNullDisk->Release();

    // The layer folder is a regular file.
    fs::remove_all(objLayer.m_pathLayerDir);
    // The layer folder path now names a regular file, so the diff cannot be created.
    objLayer.m_dir.WriteFile("layer", "x");
    auto* pBadDir = new CLibrarianOperDiffProductChunks({{objLayer.m_spLayer, objLayer.m_spDiskLayer}}, false);
    EXPECT_EQ(RunOnQueue(pBadDir), OPER_STATUS_FAILED);
    EXPECT_TRUE(objLog.Has("Creation of spLayerDiff failed"));
    CChangeCost objCost;
    // A failed operation gives no change cost.
    EXPECT_FALSE(pBadDir->ComputeChangeCost(objCost));
    pBadDir->Release();
}

// An install changes a layer only while no diff reads it, so a diff counts itself among the
// layer's readers from when it is queued until it has read it, whether it finishes, fails or is
// dropped before it runs.
TEST(LibrarianOperDiffProductChunks, CountsAsAReaderOfItsLayersUntilItHasReadThem)
{
    LayerDiffFixture objLayer;
    objLayer.Intact("A", {{"a.txt", "alpha"}});
    struct Case
    {
        const char* szName;
        bool bDiskLayer;
        bool bRun;
        OperStatus eStatus;
    };
    for (const Case& rCase : {Case {"finishes", true, true, OPER_STATUS_FINISHED},
                              Case {"fails", false, true, OPER_STATUS_FAILED},
                              Case {"dropped before it runs", true, false, OPER_STATUS_PENDING}})
    {
        SCOPED_TRACE(rCase.szName);
        // This diff's own count starts at 0; the other count already has one reader.
        const auto spReaders = std::make_shared<CLibrarianLayerLockState::ReaderCount>(0);
        const auto spOtherReaders = std::make_shared<CLibrarianLayerLockState::ReaderCount>(1);
        auto* pOperation = new CLibrarianOperDiffProductChunks(
            {{objLayer.m_spLayer, rCase.bDiskLayer ? objLayer.m_spDiskLayer : nullptr}}, false,
            {spReaders, spOtherReaders});
        // Construction alone adds one reader to each count it was given.
        EXPECT_EQ(*spReaders, 1u);
        EXPECT_EQ(*spOtherReaders, 2u);
        if (rCase.bRun)
        {
            LogCapture objLog;
            EXPECT_EQ(RunOnQueue(pOperation), rCase.eStatus);
            // Running drops this diff's reader whether it finished or failed.
            EXPECT_EQ(*spReaders, 0u);
        }
        pOperation->Release();
        EXPECT_EQ(*spReaders, 0u);
        // Release of a diff that never ran still drops its reader, and the count returns to 1
        // rather than being reset.
        EXPECT_EQ(*spOtherReaders, 1u);
    }
}

TEST(LibrarianOperRemoveExtraLayerFiles, RemovesEachExtraFileAndCountsEveryOne)
{
    TempDir objOutside;
    const fs::path pathTarget = objOutside.WriteFile("target.txt", "outside");
    objOutside.WriteFile("dir/inner.txt", "outside too");

    LayerDiffFixture objLayer;
    objLayer.Intact("A", {{"keep.txt", "k"}});
    objLayer.Write("x/extra1.bin", "12345");
    objLayer.Write("extra2.bin", "123");
    objLayer.Write("gone.bin", "1234567");
    // The links lead outside the layer folder; removal must delete the links and leave their
    // targets alone.
    fs::create_symlink(pathTarget, objLayer.m_pathLayerDir / "link");
    fs::create_directory_symlink(objOutside.Path() / "dir", objLayer.m_pathLayerDir / "linkdir");
    const auto spDiff = objLayer.Diff();
    ASSERT_TRUE(spDiff);
    // Five extras: the three written files and the two links.
    ASSERT_EQ(spDiff->GetExtraFiles().size(), 5u);
    fs::remove(objLayer.m_pathLayerDir / "gone.bin"); // vanished before the removal ran

    CChangeProgress objProgress;
    objProgress.m_uBytesUninstalled = 100;
    auto* pOperation = new CLibrarianOperRemoveExtraLayerFiles(&objProgress, spDiff);
    ASSERT_EQ(RunOnQueue(pOperation), OPER_STATUS_FINISHED);
    pOperation->Release();

    // All three files count, including gone.bin, which had already vanished; the two links add
    // nothing to the sum.
    EXPECT_EQ(objProgress.m_uBytesUninstalled.load(), 100u + 5 + 3 + 7);
    EXPECT_TRUE(fs::exists(objLayer.m_pathLayerDir / "keep.txt"));
    EXPECT_FALSE(fs::exists(objLayer.m_pathLayerDir / "x/extra1.bin"));
    EXPECT_FALSE(fs::exists(objLayer.m_pathLayerDir / "extra2.bin"));
    // symlink_status checks the link itself, not what it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(objLayer.m_pathLayerDir / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(objLayer.m_pathLayerDir / "linkdir")));
    EXPECT_EQ(TempDir::ReadFile(pathTarget), "outside");
    EXPECT_TRUE(fs::exists(objOutside / "dir/inner.txt"));

    // A path that leads through a linked folder is never removed through it.
    fs::create_directory_symlink(objOutside.Path() / "dir", objLayer.m_pathLayerDir / "linkdir");
    LogCapture objLog;
    auto* pThrough = new CLibrarianOperRemoveExtraLayerFiles(
        &objProgress, CLayerDiffTestAccess::Make(objLayer.m_spLayer, {}, {{nullptr, "linkdir/inner.txt", "", 11}}));
    ASSERT_EQ(RunOnQueue(pThrough), OPER_STATUS_FINISHED);
    pThrough->Release();
    EXPECT_TRUE(fs::exists(objOutside / "dir/inner.txt"));
    EXPECT_TRUE(objLog.Has("Failed to delete extra file: " + (objLayer.m_pathLayerDir / "linkdir/inner.txt").native()));
    // The refused file's 11 bytes still count as uninstalled.
    EXPECT_EQ(objProgress.m_uBytesUninstalled.load(), 100u + 5 + 3 + 7 + 11);
}

// The layer folder became a link after the plan took it: neither the diff nor the removal reaches
// what the link leads to, not even to read it.
TEST(LibrarianOperRemoveExtraLayerFiles, ALayerFolderThatBecameALinkIsNeitherDiffedNorEmptied)
{
    LayerDiffFixture objLayer;
    objLayer.Intact("A", {{"keep.txt", "k"}});
    objLayer.Write("extra.bin", "12345");
    const auto spDiff = objLayer.Diff();
    ASSERT_TRUE(spDiff);
    ASSERT_EQ(1u, spDiff->GetExtraFiles().size());

    TempDir objUser;
    objUser.WriteFile("extra.bin", "mine");
    objUser.WriteFile("keep.txt", "k");
    objUser.WriteFile("letters/one.txt", "first");
    // The real layer folder moves into the user's folder, and the layer path becomes a link to
    // that folder.
    fs::rename(objLayer.m_pathLayerDir, objUser / "layer-was-here");
    fs::create_directory_symlink(objUser.Path(), objLayer.m_pathLayerDir);
    // Snapshot of the user's folder, compared after both the removal and a fresh diff.
    const auto mapBefore = FolderTree(objUser.Path());

    LogCapture objLog;
    CChangeProgress objProgress;
    auto* pOperation = new CLibrarianOperRemoveExtraLayerFiles(&objProgress, spDiff);
    EXPECT_EQ(OPER_STATUS_FAILED, RunOnQueue(pOperation));
    pOperation->Release();
    // A hashing diff through the linked layer folder is refused.
    EXPECT_EQ(nullptr, objLayer.Diff(true));
    // The user's extra.bin, named like the extra file in the old diff, survives.
    EXPECT_EQ(mapBefore, FolderTree(objUser.Path()));
    int nNaming = 0;
    for (const CapturedLogLine& rLine : objLog.Lines())
        nNaming += rLine.nLevel == 1 && rLine.strText.find("'" + objLayer.m_pathLayerDir.native() + "'") != std::string::npos;
    // Exactly two level-1 lines quote the layer folder path across the removal and the second
    // diff.
    EXPECT_EQ(2, nNaming) << objLog.Dump();
}

TEST(LibrarianOperRemoveExtraLayerFiles, AFileThatResistsIsLoggedAndCounted)
{
    LayerDiffFixture objLayer;
    objLayer.Write("a.bin", "12");
    objLayer.Write("b.bin", "1234");
    const auto spDiff = objLayer.Diff();
    ASSERT_TRUE(spDiff);
    CChangeProgress objProgress;
    LogCapture objLog;
    {
        FaultyDisk objDisk;
        // The first remove call fails with EBUSY, so one of the two files stays.
        objDisk.FailNth(FaultyDisk::REMOVE, 1, EBUSY);
        auto* pOperation = new CLibrarianOperRemoveExtraLayerFiles(&objProgress, spDiff);
        ASSERT_EQ(RunOnQueue(pOperation), OPER_STATUS_FINISHED);
        pOperation->Release();
    }
    // 2 + 4 bytes: the file that stayed is counted too.
    EXPECT_EQ(objProgress.m_uBytesUninstalled.load(), 6u);
    EXPECT_EQ(fs::exists(objLayer.m_pathLayerDir / "a.bin") + fs::exists(objLayer.m_pathLayerDir / "b.bin"), 1);
    const CapturedLogLine* pLine = nullptr;
    // Which file resisted depends on the removal order, so both names are searched.
    for (const char* szName : {"a.bin", "b.bin"})
        if (!pLine)
            pLine = objLog.Find("Failed to delete extra file: " + (objLayer.m_pathLayerDir / szName).native());
    ASSERT_NE(pLine, nullptr) << objLog.Dump();
    EXPECT_EQ(pLine->nLevel, 4);
    EXPECT_EQ(pLine->strChannel, "Quillmoor");
    EXPECT_TRUE(objLog.Has("Call fs_remove(pathExtraFile) failed"));
}

TEST(LibrarianOperRemoveExtraLayerFiles, FailsOnlyWithoutDiffProgressOrLayer)
{
    LayerDiffFixture objLayer;
    CChangeProgress objProgress;
    LogCapture objLog;
    auto* pNoDiff = new CLibrarianOperRemoveExtraLayerFiles(&objProgress, nullptr);
    EXPECT_EQ(RunOnQueue(pNoDiff), OPER_STATUS_FAILED);
    pNoDiff->Release();
    EXPECT_TRUE(objLog.Has("m_spLayerDiff is NULL"));
    // Without a progress object the operation fails, even though the diff is valid.
    auto* pNoProgress = new CLibrarianOperRemoveExtraLayerFiles(nullptr, objLayer.Diff());
    EXPECT_EQ(RunOnQueue(pNoProgress), OPER_STATUS_FAILED);
    pNoProgress->Release();
    EXPECT_TRUE(objLog.Has("m_pProgress is NULL"));
    // A diff with no layer also fails the operation.
    auto* pNoLayer = new CLibrarianOperRemoveExtraLayerFiles(&objProgress, CLayerDiffTestAccess::Make(nullptr, {}));
    EXPECT_EQ(RunOnQueue(pNoLayer), OPER_STATUS_FAILED);
    pNoLayer->Release();
    EXPECT_TRUE(objLog.Has("spLayer is NULL"));
}

} // namespace
