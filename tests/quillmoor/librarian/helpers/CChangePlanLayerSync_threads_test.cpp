// One layer brought in line under a write lock, with the layer's extra files removed on a real
// plan's operation queue.

#include "quillmoor/librarian/helpers/CChangePlanLayerSync.h"

#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockState.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"

#include "../layers/LayerDiffFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Passes the path's native bytes as a CKRString; K does the same for a plain string.
CKRString Text(const fs::path& path)
{
    return CKRString(std::string_view(path.native()));
}
CKRString K(const std::string& str)
{
    return CKRString(std::string_view(str));
}

// A plan that only queues disk operations and keeps a status.
class QueueOnlyPlan final : public CLibrarianChangePlan
{
public:
    // A null librarian, an empty host and port 0 leave only the content source folder set; Reset
    // has nothing to clear.
    explicit QueueOnlyPlan(const CKRString& strContentSrcDir) : CLibrarianChangePlan(nullptr, "", 0, strContentSrcDir) {}
    void Reset() override {}
};

// An installed layer folder of a made layer, its warehouse and library layer objects, and a
// write lock on it.
class SyncedLayer
{
public:
    // m_dir and m_made are declared before the paths, so they already exist when the initializer
    // list reads m_dir and m_made.strHash; the layer folder is named after the first 32 characters
    // of the hash.
    SyncedLayer()
        : m_made(ContentMaker::GenerateLayer("base", 5, 2, 2, 500)), m_pathProduct(m_dir / "prod"),
          m_pathLayer(m_pathProduct / m_made.strHash.substr(0, 32))
    {
        // Both layers come from the same hash and size: this one gets every made chunk, with each
        // file written to disk, and the library layer gets one stale chunk, so a sync can be seen
        // clearing it.
        m_spCWLayer = CLayer::CreateFromHash(Text(m_pathProduct), K(m_made.strHash), m_made.uSize);
        for (const MadeChunk& rMadeChunk : m_made.vecChunks)
        {
            auto spChunk = CChunk::Create();
            spChunk->SetHash(K(rMadeChunk.strHash));
            spChunk->SetSize(rMadeChunk.uSize);
            for (const MadeFile& rFile : rMadeChunk.vecFiles)
            {
                spChunk->AddFile(K(rFile.strPath), K(rFile.strHash), rFile.strContent.size());
                // WriteFile is given the path relative to the temp folder.
                m_dir.WriteFile(fs::relative(m_pathLayer / rFile.strPath, m_dir.Path()).native(), rFile.strContent);
            }
            m_spCWLayer->AddChunk(spChunk);
        }
        m_spLibraryLayer = CLayer::CreateFromHash(Text(m_pathProduct), K(m_made.strHash), m_made.uSize);
        // A chunk the layer held before.
        auto spOldChunk = CChunk::Create();
        // A hash of 64 'e' characters matches no made chunk.
        spOldChunk->SetHash(K(std::string(64, 'e')));
        m_spLibraryLayer->AddChunk(spOldChunk);
        m_spLockState = CLibrarianLayerLockState::Create(m_spLibraryLayer);
        // The write lock is taken on the warehouse layer and acquired through the library layer's
        // lock state; the first test asserts that it is then locked.
        m_spLock = CLibrarianLayerLock::Create(m_spCWLayer, LAYER_LOCK_TYPE_WRITE);
        m_spLockState->AcquireLock(m_spLock.get());
    }

    TempDir m_dir;
    MadeLayer m_made;
    fs::path m_pathProduct;
    fs::path m_pathLayer;
    std::shared_ptr<CLayer> m_spCWLayer;
    std::shared_ptr<CLayer> m_spLibraryLayer;
    std::shared_ptr<CLibrarianLayerLockState> m_spLockState;
    std::shared_ptr<CLibrarianLayerLock> m_spLock;
};

// Create returns null and logs the failing check for a null lock, a read lock and a write lock
// never acquired through a lock state; with the held write lock it succeeds.
TEST(CChangePlanLayerSync, OnlyAWriteLockOnAnInstalledLayerMakesASync)
{
    SyncedLayer layer;
    ASSERT_TRUE(layer.m_spLock->IsLocked());
    auto spReadLock = CLibrarianLayerLock::Create(layer.m_spCWLayer, LAYER_LOCK_TYPE_READ);
    // This lock is never acquired, so, as its log line shows, it reaches no library layer.
    auto spUnheldLock = CLibrarianLayerLock::Create(layer.m_spCWLayer, LAYER_LOCK_TYPE_WRITE);
    const struct
    {
        std::shared_ptr<CLibrarianLayerLock> spLock;
        const char* szLine;
    } aCases[] = {
        {nullptr, "Handed in NULL spLayerLock"},
        {spReadLock, "spLayerLock->GetLockType() == LAYER_LOCK_TYPE_WRITE is false"},
        {spUnheldLock, "spLibraryLayer is NULL"},
    };
    for (const auto& rCase : aCases)
    {
        // A fresh capture for each case means each expected line must come from that case alone.
        LogCapture log;
        EXPECT_EQ(nullptr, CChangePlanLayerSync::Create(rCase.spLock, ""));
        EXPECT_TRUE(log.Has(rCase.szLine)) << log.Dump();
    }
    // The library layer's list is emptied; the chunk installs fill it again.
    ASSERT_FALSE(layer.m_spLibraryLayer->GetChunks().empty());
    ASSERT_NE(nullptr, CChangePlanLayerSync::Create(layer.m_spLock, ""));
    EXPECT_TRUE(layer.m_spLibraryLayer->GetChunks().empty());
}

TEST(CChangePlanLayerSync, ArchivesGoBesideTheLayerUnlessALocalArchivesFolderIsThere)
{
    SyncedLayer layer;
    TempDir source;
    fs::create_directories(source / "archives");
    TempDir sourceWithout;
    // An archives folder beside the layer is the layer folder's path with "-archives" added.
    const std::string strBeside = layer.m_pathLayer.native() + "-archives";
    const struct
    {
        CKRString strContentSrcDir;
        std::string strArchivesDir;
    } aCases[] = {
        {"", strBeside},
        {Text(source.Path()), (source / "archives").native()},
        {Text(sourceWithout.Path()), strBeside},
    };
    for (const auto& rCase : aCases)
    {
        auto spSync = CChangePlanLayerSync::Create(layer.m_spLock, rCase.strContentSrcDir);
        ASSERT_NE(nullptr, spSync);
        EXPECT_EQ(rCase.strArchivesDir, spSync->GetChunkArchivesDir().ToStdString());
    }
}

// Nothing missing, one file too many: no chunk is fetched, the extra file goes, chunks.xml is
// written and read back into the library layer. A downloads folder that never came to be is
// only logged; a local archives folder is left alone.
TEST(CChangePlanLayerSync, ALayerWithOnlyExtraFilesFinishesOnceTheyAreRemoved)
{
    // Runs once with archives beside the layer and once with a local archives folder.
    for (const bool bLocalArchives : {false, true})
    {
        SCOPED_TRACE(bLocalArchives ? "local archives" : "downloads");
        SyncedLayer layer;
        TempDir source;
        fs::create_directories(source / "archives");
        const std::string strExtra = "left/over.bin";
        // The 5-byte extra file sits in a subfolder of the layer folder.
        layer.m_dir.WriteFile(fs::relative(layer.m_pathLayer / strExtra, layer.m_dir.Path()).native(), "12345");
        CLayerDiff::CFileInfo objExtra;
        objExtra.m_strPath = K(strExtra);
        objExtra.m_uSize = 5;
        // The diff has no missing chunks and one extra file of 5 bytes, with no chunk attached.
        ASSERT_TRUE(layer.m_spLock->SetLayerDiff(CLayerDiffTestAccess::Make(layer.m_spCWLayer, {}, {objExtra})));
        // In the downloads pass the source folder is empty, so archives would go beside the layer.
        QueueOnlyPlan plan(bLocalArchives ? Text(source.Path()) : CKRString());
        auto spSync = CChangePlanLayerSync::Create(layer.m_spLock, plan.GetContentSrcDir());
        ASSERT_NE(nullptr, spSync);

        LogCapture log;
        // Execute must keep returning true on every pass until IsFinished holds, or WaitFor gives
        // up.
        ASSERT_TRUE(WaitFor(
            [&]
            {
                EXPECT_TRUE(spSync->Execute(&plan));
                return spSync->IsFinished();
            }));
        EXPECT_FALSE(fs::exists(layer.m_pathLayer / strExtra));
        // The uninstalled bytes equal the 5 bytes of the removed file.
        EXPECT_EQ(5u, plan.GetStatus().GetProgress().m_uBytesUninstalled.load());
        EXPECT_TRUE(fs::exists(layer.m_pathLayer / "chunks.xml"));
        // The library layer is read back from chunks.xml with the made chunks only; the stale 'e'
        // chunk is gone.
        EXPECT_EQ(layer.m_made.vecChunks.size(), layer.m_spLibraryLayer->GetChunks().size());
        // The archives folder beside the layer was never created, so removing it fails and is
        // logged; the local folder is never removed, which the next line checks.
        EXPECT_EQ(!bLocalArchives, log.Has("Call fs_remove_all(m_strChunkArchivesDir.c_str()) failed")) << log.Dump();
        EXPECT_TRUE(fs::exists(source / "archives"));
        // Execute still returns true after the sync has finished.
        EXPECT_TRUE(spSync->Execute(&plan));
    }
}

} // namespace
