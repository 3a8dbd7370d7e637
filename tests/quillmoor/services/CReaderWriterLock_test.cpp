/*
 * Tests a named reader-writer lock that is keyed on a file path and backed by lock files in the
 * process's lock folder. Several lock objects on the same path stand in for separate holders. The
 * tests check that readers share, that a writer shuts everyone out and that a failed write attempt
 * gives back every read slot. They also cover upgrading from read to write, release by the
 * destructor, refusal of repeated or unbalanced calls, how the path is turned into lock names, and
 * what happens when the lock folder is unusable.
 */
#include "quillmoor/services/CReaderWriterLock.h"

#include "krcommon/CSHA256Hasher.h"
#include "quillmoor/platform/LockFolder.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "quillmoor/documents/CProcessSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every test uses this one path, so each must release what it takes before it ends.
const char* const PATH = "/games/content/Game/product.xml";

} // namespace

TEST(CReaderWriterLock, ReadersShareAndAWriterExcludesEveryone)
{
    CReaderWriterLock reader1(PATH);
    CReaderWriterLock reader2(PATH);
    CReaderWriterLock writer(PATH);
    EXPECT_EQ(reader1.AcquireReadLock(), LOCK_ATTEMPT_LOCKED);
    EXPECT_EQ(reader2.AcquireReadLock(), LOCK_ATTEMPT_LOCKED);
    EXPECT_TRUE(reader2.ReleaseReadLock());
    EXPECT_TRUE(reader1.ReleaseReadLock());

    ASSERT_EQ(writer.AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
    EXPECT_TRUE(writer.HasWriteLock());
    // While the write lock is held, readers and a second writer both get BUSY, and a failed
    // attempt leaves no read lock behind.
    EXPECT_EQ(reader1.AcquireReadLock(), LOCK_ATTEMPT_BUSY);
    EXPECT_EQ(CReaderWriterLock(PATH).AcquireWriteLock(), LOCK_ATTEMPT_BUSY);
    EXPECT_FALSE(reader1.HasReadLock());
    EXPECT_TRUE(writer.ReleaseWriteLock());
    EXPECT_EQ(reader1.AcquireReadLock(), LOCK_ATTEMPT_LOCKED);
}

TEST(CReaderWriterLock, WriteAttemptGivesUpOnAReaderAndRestoresEverything)
{
    CReaderWriterLock reader(PATH);
    CReaderWriterLock writer(PATH);
    ASSERT_EQ(reader.AcquireReadLock(), LOCK_ATTEMPT_LOCKED);
    // The one held read slot keeps the writer out; its wait for that slot runs out.
    EXPECT_EQ(writer.AcquireWriteLock(), LOCK_ATTEMPT_BUSY);
    EXPECT_FALSE(writer.HasWriteLock());

    // Everything the attempt took is free again: 31 more readers fit, then no more.
    std::vector<std::unique_ptr<CReaderWriterLock>> vecReaders;
    // The held reader plus MAX_READ_COUNT - 1 new ones fill every read slot, so one more reader at
    // 470 is BUSY.
    for (int i = 0; i < CReaderWriterLock::MAX_READ_COUNT - 1; ++i)
    {
        vecReaders.push_back(std::make_unique<CReaderWriterLock>(PATH));
        ASSERT_EQ(vecReaders.back()->AcquireReadLock(), LOCK_ATTEMPT_LOCKED) << i;
    }
    EXPECT_EQ(CReaderWriterLock(PATH).AcquireReadLock(), LOCK_ATTEMPT_BUSY);
    vecReaders.clear();
    ASSERT_TRUE(reader.ReleaseReadLock());
    EXPECT_EQ(writer.AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
}

TEST(CReaderWriterLock, AReadLockUpgradesToTheWriteLock)
{
    CReaderWriterLock lock(PATH);
    ASSERT_EQ(lock.AcquireReadLock(), LOCK_ATTEMPT_LOCKED);
    // The same object that holds a read lock may take the write lock; its read flag is then
    // cleared.
    ASSERT_EQ(lock.AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
    EXPECT_FALSE(lock.HasReadLock());
    EXPECT_TRUE(lock.HasWriteLock());
    EXPECT_EQ(CReaderWriterLock(PATH).AcquireReadLock(), LOCK_ATTEMPT_BUSY);
    ASSERT_TRUE(lock.ReleaseWriteLock());
    EXPECT_FALSE(lock.HasWriteLock());
    EXPECT_EQ(CReaderWriterLock(PATH).AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
}

TEST(CReaderWriterLock, UpgradeThatGivesUpKeepsTheReadLock)
{
    CReaderWriterLock lock(PATH);
    CReaderWriterLock other(PATH);
    ASSERT_EQ(lock.AcquireReadLock(), LOCK_ATTEMPT_LOCKED);
    ASSERT_EQ(other.AcquireReadLock(), LOCK_ATTEMPT_LOCKED);
    // Another reader's slot blocks the upgrade; the object still holds its own read lock
    // afterwards.
    EXPECT_EQ(lock.AcquireWriteLock(), LOCK_ATTEMPT_BUSY);
    EXPECT_TRUE(lock.HasReadLock());
    EXPECT_TRUE(lock.ReleaseReadLock());
    EXPECT_TRUE(other.ReleaseReadLock());
}

TEST(CReaderWriterLock, DestroyingAWriterFreesEverySlot)
{
    {
        CReaderWriterLock writer(PATH);
        // Leaving scope without calling ReleaseWriteLock must still free every slot for the next
        // writer.
        ASSERT_EQ(writer.AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
    }
    CReaderWriterLock next(PATH);
    EXPECT_EQ(next.AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
}

TEST(CReaderWriterLock, MisuseIsRefused)
{
    LogCapture capture;
    CReaderWriterLock lock(PATH);
    EXPECT_FALSE(lock.ReleaseReadLock());
    EXPECT_TRUE(capture.Has("m_bHasReadLock is false"));
    EXPECT_FALSE(lock.ReleaseWriteLock());
    EXPECT_TRUE(capture.Has("m_bHasWriteLock is false"));

    ASSERT_EQ(lock.AcquireReadLock(), LOCK_ATTEMPT_LOCKED);
    EXPECT_EQ(lock.AcquireReadLock(), LOCK_ATTEMPT_ERROR);
    EXPECT_TRUE(capture.Has("!m_bHasReadLock is false"));
    ASSERT_EQ(lock.AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
    EXPECT_EQ(lock.AcquireWriteLock(), LOCK_ATTEMPT_ERROR);
    EXPECT_TRUE(capture.Has("!m_bHasWriteLock is false"));
    // A read request while holding the write lock is also refused with ERROR.
    EXPECT_EQ(lock.AcquireReadLock(), LOCK_ATTEMPT_ERROR);
    EXPECT_TRUE(capture.Has("!m_bHasWriteLock is false"));
    // After the upgrade, the read flag is false, so releasing a read lock fails.
    EXPECT_FALSE(lock.ReleaseReadLock());
}

TEST(CReaderWriterLock, SemaphoresAreNamedAfterThePathWithForwardSlashes)
{
    for (const char* szKind : {"Read", "Write"})
    {
        CSHA256Hasher hasher;
        // The expected lock name is the SHA-256 hex digest of this prefix plus the kind and the
        // path with forward slashes, and the file takes the suffix ".0".
        const CKRString strName = CKRString("Global\\QuillmoorProductFile") + szKind + "Semaphore-C:/Games/X/product.xml";
        ASSERT_TRUE(hasher.StartHashing() && hasher.ConsumeRawUTF8String(strName) && hasher.FinishHashing());
        // Backslashes are turned into forward slashes first, so this object and the forward-slash
        // one at 541 contend for the same lock. The object is destroyed at the end of each pass,
        // which frees the lock for the next pass.
        CReaderWriterLock backslashed("C:\\Games\\X\\product.xml");
        ASSERT_EQ(backslashed.AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
        EXPECT_TRUE(fs::exists(TempDir::Root() / "locks" / (hasher.GetHash().ToStdString() + ".0"))) << szKind;
        EXPECT_EQ(CReaderWriterLock("C:/Games/X/product.xml").AcquireReadLock(), LOCK_ATTEMPT_BUSY);
    }
}

TEST(CReaderWriterLock, WithoutALockFolderEveryOperationFails)
{
    TempDir dir;
    LogCapture capture;
    // Pointing the lock folder at a regular file makes creation fail. The setting is restored at
    // once, but this object stays broken and fails every call.
    CProcessSettings::SetLockFolder(dir.WriteFile("file", "x"));
    CReaderWriterLock lock(PATH);
    CProcessSettings::SetLockFolder(TempDir::Root() / "locks");
    EXPECT_TRUE(capture.Has("Creation of m_hReadSemaphore failed"));
    EXPECT_EQ(lock.AcquireReadLock(), LOCK_ATTEMPT_ERROR);
    EXPECT_EQ(lock.AcquireWriteLock(), LOCK_ATTEMPT_ERROR);
    EXPECT_TRUE(capture.Has("m_hReadSemaphore is NULL"));
    EXPECT_FALSE(lock.ReleaseReadLock());
    EXPECT_FALSE(lock.ReleaseWriteLock());
}
