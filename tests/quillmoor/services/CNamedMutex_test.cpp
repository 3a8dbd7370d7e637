/*
 * Tests CNamedMutex, a lock shared between objects and processes by name, and its scope guard
 * CNamedMutexScope. The tests check exclusion between two objects and across a forked process,
 * release when a holder is destroyed or killed, that Lock waits for a holder to exit, how a name
 * maps to a lock file, and failure when the lock folder is a file. StartHolder uses a pipe so the
 * parent goes on only after the child has taken the lock.
 */
#include "quillmoor/services/CNamedMutex.h"
#include "quillmoor/services/CNamedMutexScope.h"

#include "krcommon/CSHA256Hasher.h"
#include "quillmoor/platform/LockFolder.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "quillmoor/documents/CProcessSettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs a child process that takes the named mutex and then waits (or, with nHoldMs, exits
// after that long). Returns once the child holds it.
pid_t StartHolder(const char* szName, int nHoldMs)
{
    int aPipe[2];
    // The pipe carries one byte from the child reporting whether it got the lock.
    if (::pipe(aPipe) != 0)
        return -1;
    const pid_t nPid = ::fork();
    if (nPid == 0)
    {
        ::close(aPipe[0]);
        CNamedMutex mutex(szName);
        // The child reports the result of a blocking Lock on its own object before it starts to
        // hold.
        const char c = mutex.Lock() ? 'y' : 'n';
        (void)!::write(aPipe[1], &c, 1);
        if (nHoldMs > 0)
            ::usleep(static_cast<useconds_t>(nHoldMs) * 1000);
        else
            ::pause();
        ::_exit(0);
    }
    ::close(aPipe[1]);
    char c = 'n';
    // read blocks until the child writes its byte; if the child exits first, read returns 0 and
    // the parent gets -1.
    const bool bHolds = ::read(aPipe[0], &c, 1) == 1 && c == 'y';
    ::close(aPipe[0]);
    return bHolds ? nPid : -1;
}

} // namespace

TEST(CNamedMutex, TwoObjectsOfOneNameExcludeEachOther)
{
    LogCapture capture;
    CNamedMutex first("exclusion");
    CNamedMutex second("exclusion");
    EXPECT_EQ(first.TryLock(), LOCK_ATTEMPT_LOCKED);
    EXPECT_TRUE(first.IsLocked());
    // A second object with the same name is refused without waiting.
    EXPECT_EQ(second.TryLock(), LOCK_ATTEMPT_BUSY);
    EXPECT_FALSE(second.IsLocked());
    // Not held here: nothing to give back, and the first keeps it.
    EXPECT_TRUE(second.Unlock());
    EXPECT_EQ(CNamedMutex("exclusion").TryLock(), LOCK_ATTEMPT_BUSY);

    // Relocking a held lock is refused rather than waiting on itself.
    EXPECT_FALSE(first.Lock());
    // Lock and TryLock on an object that already holds the lock fail the !IsLocked check, which is
    // logged, and the lock is still held.
    EXPECT_EQ(first.TryLock(), LOCK_ATTEMPT_ERROR);
    EXPECT_TRUE(capture.Has("!IsLocked() is false"));
    EXPECT_TRUE(first.IsLocked());

    EXPECT_TRUE(first.Unlock());
    EXPECT_FALSE(first.IsLocked());
    // A second Unlock after release also returns true.
    EXPECT_TRUE(first.Unlock());
    EXPECT_TRUE(second.Lock());
}

TEST(CNamedMutex, BackslashesBecomeDashesInTheSemaphoreName)
{
    CSHA256Hasher hasher;
    // The expected file name is the SHA-256 of the name with backslashes turned into dashes and
    // "Global\\" put in front.
    ASSERT_TRUE(hasher.StartHashing() && hasher.ConsumeRawUTF8String("Global\\C:-Games-X-product.xml") &&
                hasher.FinishHashing());
    CNamedMutex backslashed("C:\\Games\\X\\product.xml");
    ASSERT_TRUE(backslashed.Lock());
    EXPECT_TRUE(fs::exists(TempDir::Root() / "locks" / (hasher.GetHash().ToStdString() + ".0")));
    // The name already written with dashes maps to the same lock, so it is busy.
    EXPECT_EQ(CNamedMutex("C:-Games-X-product.xml").TryLock(), LOCK_ATTEMPT_BUSY);
    // Forward slashes are not replaced, so this name gives a different lock that is free.
    EXPECT_EQ(CNamedMutex("C:/Games/X/product.xml").TryLock(), LOCK_ATTEMPT_LOCKED);
}

TEST(CNamedMutex, DestroyingAHolderGivesItBack)
{
    {
        CNamedMutex holder("destroyed");
        ASSERT_TRUE(holder.Lock());
    }
    EXPECT_EQ(CNamedMutex("destroyed").TryLock(), LOCK_ATTEMPT_LOCKED);
}

TEST(CNamedMutex, AKilledHolderGivesItBackAtOnce)
{
    const pid_t nPid = StartHolder("killed holder", 0);
    ASSERT_GT(nPid, 0);
    CNamedMutex mutex("killed holder");
    EXPECT_EQ(mutex.TryLock(), LOCK_ATTEMPT_BUSY);
    // SIGKILL lets no cleanup run in the child, yet the lock is free once the child has been
    // reaped.
    ASSERT_EQ(::kill(nPid, SIGKILL), 0);
    int nStatus = 0;
    ASSERT_EQ(::waitpid(nPid, &nStatus, 0), nPid);
    EXPECT_EQ(mutex.TryLock(), LOCK_ATTEMPT_LOCKED);
}

TEST(CNamedMutex, LockWaitsForTheHolder)
{
    // The child releases the lock after 100 ms, so Lock here blocks until then and then succeeds.
    const pid_t nPid = StartHolder("waited for", 100);
    ASSERT_GT(nPid, 0);
    CNamedMutex mutex("waited for");
    EXPECT_TRUE(mutex.Lock());
    int nStatus = 0;
    ASSERT_EQ(::waitpid(nPid, &nStatus, 0), nPid);
    EXPECT_TRUE(WIFEXITED(nStatus));
}

TEST(CNamedMutex, WithoutALockFolderEveryOperationFails)
{
    TempDir dir;
    LogCapture capture;
    // Pointing the lock folder at a regular file makes the mutex created next fail to create its
    // handle.
    CProcessSettings::SetLockFolder(dir.WriteFile("file", "x"));
    {
        CNamedMutex mutex("no folder");
        // The folder is restored right after construction; the object stays broken because its
        // handle is made only in the constructor.
        CProcessSettings::SetLockFolder(TempDir::Root() / "locks");
        EXPECT_TRUE(capture.Has("Creation of m_pvMutex failed"));
        EXPECT_FALSE(mutex.Lock());
        EXPECT_TRUE(capture.Has("m_pvMutex is NULL"));
        EXPECT_EQ(mutex.TryLock(), LOCK_ATTEMPT_ERROR);
        // Unlock still returns true even though the handle was never created.
        EXPECT_TRUE(mutex.Unlock());
    }
    CProcessSettings::SetLockFolder(TempDir::Root() / "locks");
}

TEST(CNamedMutexScope, HoldsTheMutexForItsScope)
{
    LogCapture capture;
    CNamedMutex mutex("scoped");
    {
        // The scope locks on construction and logs the name it locked.
        CNamedMutexScope scope(&mutex);
        EXPECT_TRUE(mutex.IsLocked());
        EXPECT_EQ(CNamedMutex("scoped").TryLock(), LOCK_ATTEMPT_BUSY);
        EXPECT_TRUE(capture.Has("Locked mutex: scoped"));
    }
    EXPECT_FALSE(mutex.IsLocked());
    EXPECT_TRUE(capture.Has("Unlocking mutex: scoped"));

    // Released early by hand: the scope leaves it alone.
    capture.Clear();
    {
        CNamedMutexScope scope(&mutex);
        // Once the mutex is released by hand, the scope's destructor sees it not held and logs no
        // unlocking.
        EXPECT_TRUE(mutex.Unlock());
    }
    EXPECT_FALSE(capture.Has("Unlocking mutex: scoped"));

    { CNamedMutexScope scope(nullptr); }
    // A null mutex pointer is logged and nothing else happens.
    EXPECT_TRUE(capture.Has("m_pNamedMutex is NULL"));
}
