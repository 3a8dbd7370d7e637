/*
 * Checks where CFlockSemaphore keeps its files and how. ChooseLockFolder picks a per-user folder,
 * and PrepareLockFolder creates it or accepts it only if it is private to that user. The semaphore
 * then takes a count-limited slot by locking one of several slot files named after the SHA-256
 * hash of its name.
 */
#include "quillmoor/platform/LockFolder.h"

#include "quillmoor/platform/FlockSemaphore.h"
#include "krcommon/CSHA256Hasher.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A user id different from the one running the test, used to make folders owned by someone else.
const uid_t OTHER_USER = 54321;

} // namespace

// The runtime folder is used, with "quillmoor-locks" inside it, only when it exists, belongs to
// the given user and is not a symlink. Otherwise the result is tmp/"quillmoor-locks-<uid>", for
// example "quillmoor-locks-54321" for OTHER_USER.
TEST(LockFolder, RuntimeFolderOnlyWhenItIsTheUsers)
{
    TempDir dir;
    const uid_t nUser = ::getuid();
    const fs::path pathRuntime = dir / "run";
    const fs::path pathTmp = dir / "tmp";
    const fs::path pathFallback = pathTmp / ("quillmoor-locks-" + std::to_string(nUser));

    EXPECT_EQ(ChooseLockFolder(pathRuntime, pathTmp, nUser), pathFallback); // missing
    fs::create_directories(pathRuntime);
    EXPECT_EQ(ChooseLockFolder(pathRuntime, pathTmp, nUser), pathRuntime / "quillmoor-locks");
    EXPECT_EQ(ChooseLockFolder(pathRuntime, pathTmp, OTHER_USER), pathTmp / ("quillmoor-locks-" + std::to_string(OTHER_USER)));
    fs::create_directory_symlink(pathRuntime, dir / "link");
    EXPECT_EQ(ChooseLockFolder(dir / "link", pathTmp, nUser), pathFallback);
}

TEST(LockFolder, OnlyAPrivateFolderOfTheUserIsUsed)
{
    TempDir dir;
    LogCapture capture;
    const uid_t nUser = ::getuid();
    const fs::path pathNew = dir / "new";
    // A new folder is created with mode 0700, and calling again on the existing folder still
    // succeeds.
    ASSERT_TRUE(PrepareLockFolder(pathNew, nUser));
    struct stat status {};
    ASSERT_EQ(::stat(pathNew.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(PrepareLockFolder(pathNew, nUser)); // already there

    const fs::path pathOthers = dir / "others";
    fs::create_directories(pathOthers);
    ASSERT_EQ(::chmod(pathOthers.c_str(), 0700), 0);
    ASSERT_EQ(::chown(pathOthers.c_str(), OTHER_USER, OTHER_USER), 0);
    const fs::path pathOpen = dir / "open";
    fs::create_directories(pathOpen);
    ASSERT_EQ(::chmod(pathOpen.c_str(), 0777), 0);
    fs::create_directory_symlink(pathNew, dir / "link");
    const fs::path pathFile = dir.WriteFile("file", "x");

    // Each case is refused: a folder owned by another user, a folder open to all (0777), a symlink
    // to a good folder, a regular file, and a path below a file, which cannot be created.
    for (const fs::path& path : {pathOthers, pathOpen, dir / "link", pathFile, pathFile / "below"})
        EXPECT_FALSE(PrepareLockFolder(path, nUser)) << path;
    EXPECT_TRUE(capture.Has("The lock folder '" + pathOthers.string() + "' is not a private folder of this user."));
    EXPECT_TRUE(capture.Has("Failed to create the lock folder '" + (pathFile / "below").string() + "'."));
}

// A count of 3 gives slot files <hash>.0 to <hash>.2 with mode 0600. hFirst takes two slots and
// hSecond one, so hSecond's next wait times out, both immediately and after 30.
TEST(FlockSemaphore, SlotFilesAreNamedAfterTheHashOfTheName)
{
    TempDir dir;
    OverrideLockFolder(dir / "locks");
    CSHA256Hasher hasher;
    ASSERT_TRUE(hasher.StartHashing() && hasher.ConsumeRawUTF8String("Global\\name") && hasher.FinishHashing());
    const std::string strHash = hasher.GetHash().ToStdString();
    {
        SemaphoreHandle hFirst = CFlockSemaphore::Create("Global\\name", 3);
        SemaphoreHandle hSecond = CFlockSemaphore::Create("Global\\name", 3);
        ASSERT_TRUE(hFirst && hSecond);
        EXPECT_EQ(hFirst->Wait(0), SEMAPHORE_TAKEN);
        EXPECT_EQ(hFirst->Wait(0), SEMAPHORE_TAKEN);
        EXPECT_EQ(hSecond->Wait(0), SEMAPHORE_TAKEN);
        EXPECT_EQ(hSecond->Wait(0), SEMAPHORE_TIMEOUT);
        EXPECT_EQ(hSecond->Wait(30), SEMAPHORE_TIMEOUT);
        for (int k = 0; k < 3; ++k)
        {
            struct stat status {};
            ASSERT_EQ(::lstat((dir / "locks" / (strHash + "." + std::to_string(k))).c_str(), &status), 0) << k;
            EXPECT_EQ(status.st_mode & 0777, 0600u);
        }
        int nPrevious = 0;
        // hFirst holds only two slots, so releasing three fails; the out-parameter still reports
        // 2.
        EXPECT_FALSE(ReleaseSemaphore(hFirst, 3, &nPrevious));
        EXPECT_EQ(nPrevious, 2);
        EXPECT_TRUE(ReleaseSemaphore(hFirst, 1, nullptr));
        EXPECT_EQ(hSecond->Wait(0), SEMAPHORE_TAKEN);
        EXPECT_TRUE(CloseHandle(hFirst));
        // A handle can be closed once; a second close fails.
        EXPECT_FALSE(CloseHandle(hFirst));
    }
    // A symbolic link where a slot file should be is never followed.
    fs::remove(dir / "locks" / (strHash + ".0"));
    fs::create_symlink(dir / "elsewhere", dir / "locks" / (strHash + ".0"));
    SemaphoreHandle hLinked = CFlockSemaphore::Create("Global\\name", 1);
    ASSERT_TRUE(hLinked);
    // The slot path is now a symlink, so the wait fails instead of following it, and nothing is
    // created at the link's target.
    EXPECT_EQ(hLinked->Wait(0), SEMAPHORE_FAILED);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));

    // Points the lock folder back at the shared TempDir root, because this test's folder is
    // deleted when it ends.
    OverrideLockFolder(TempDir::Root() / "locks");
}
