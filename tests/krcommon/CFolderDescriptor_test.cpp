#include "krcommon/CFolderDescriptor.h"

#include "support/FaultyDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Only a real folder is held: a link to one, a file or nothing at all leaves the descriptor
// closed, with errno saying why, whether opened by path or descended into.
TEST(CFolderDescriptor, HoldsOnlyARealFolder)
{
    TempDir dir;
    fs::create_directories(dir / "a" / "b");
    std::ofstream(dir / "a" / "file") << "x";
    fs::create_directory_symlink(dir / "a" / "b", dir / "a" / "link");

    struct Case
    {
        const char* szName;
        bool bHeld;
        int nErrno;
    };
    const Case aCases[] = {
        {"b", true, 0},
        {"link", false, ENOTDIR},
        {"file", false, ENOTDIR},
        {"missing", false, ENOENT},
    };
    for (const Case& rCase : aCases)
    {
        CFolderDescriptor byPath;
        errno = 0;
        EXPECT_EQ(rCase.bHeld, byPath.OpenAt(AT_FDCWD, (dir / "a" / rCase.szName).c_str())) << rCase.szName;
        EXPECT_EQ(rCase.bHeld, byPath.IsOpen()) << rCase.szName;
        if (!rCase.bHeld)
        {
            EXPECT_EQ(rCase.nErrno, errno) << rCase.szName;
        }

        CFolderDescriptor descended;
        ASSERT_TRUE(descended.OpenAt(AT_FDCWD, (dir / "a").c_str()));
        errno = 0;
        EXPECT_EQ(rCase.bHeld, descended.Descend(rCase.szName)) << rCase.szName;
        EXPECT_EQ(rCase.bHeld, descended.IsOpen()) << rCase.szName;
        if (!rCase.bHeld)
        {
            EXPECT_EQ(rCase.nErrno, errno) << rCase.szName;
        }
    }

    // Descending holds the sub-folder itself: a file made through it lands there.
    CFolderDescriptor folder;
    ASSERT_TRUE(folder.OpenAt(AT_FDCWD, dir.Path().c_str()));
    ASSERT_TRUE(folder.Descend("a") && folder.Descend("b"));
    const int nFd = ::openat(folder.Get(), "made", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(nFd, 0);
    ::close(nFd);
    EXPECT_TRUE(fs::is_regular_file(dir / "a" / "b" / "made"));
    // A closed descriptor descends nowhere.
    folder.Close();
    EXPECT_FALSE(folder.Descend("a"));
}

// A walk below a folder holds the last folder only when every name on the way is a real folder
// below the base: a link at any level, a climb, an absolute text or a file in the way stops it
// where it stands, and a refused text is refused before anything is looked at.
TEST(CFolderDescriptor, WalksBelowItsBaseOnlyThroughRealFolders)
{
    TempDir dir;
    fs::create_directories(dir / "base" / "a" / "b" / "c");
    fs::create_directories(dir / "outside" / "b" / "c");
    std::ofstream(dir / "base" / "a" / "file") << "x";
    fs::create_directory_symlink(dir / "outside", dir / "base" / "up");
    fs::create_directory_symlink(dir / "outside" / "b", dir / "base" / "a" / "mid");
    fs::create_directory_symlink(dir / "outside" / "b" / "c", dir / "base" / "a" / "b" / "low");
    fs::create_directory_symlink(dir / "base", dir / "linked-base");
    const std::string strBase = (dir / "base").string();
    const std::string strOutside = (dir / "outside").string();

    struct Case
    {
        const char* szRelative;
        CFolderDescriptor::Walk eWalk;
        const char* szStoppedAt; // below the base
    };
    const Case aCases[] = {
        {"", CFolderDescriptor::WALK_HELD, ""},
        {"a/b/c", CFolderDescriptor::WALK_HELD, "a/b/c"},
        {"up", CFolderDescriptor::WALK_LINK, "up"},
        {"up/b", CFolderDescriptor::WALK_LINK, "up"},
        {"a/mid/c", CFolderDescriptor::WALK_LINK, "a/mid"},
        {"a/b/low", CFolderDescriptor::WALK_LINK, "a/b/low"},
        {"a/file", CFolderDescriptor::WALK_NOT_FOLDER, "a/file"},
        {"a/file/c", CFolderDescriptor::WALK_NOT_FOLDER, "a/file"},
        {"a/none/c", CFolderDescriptor::WALK_MISSING, "a/none"},
        {"..", CFolderDescriptor::WALK_REFUSED, ""},
        {"a/../../outside", CFolderDescriptor::WALK_REFUSED, ""},
        {"a/./b", CFolderDescriptor::WALK_REFUSED, ""},
        {"a//b", CFolderDescriptor::WALK_REFUSED, ""},
        {"a/", CFolderDescriptor::WALK_REFUSED, ""},
        {strOutside.c_str(), CFolderDescriptor::WALK_REFUSED, ""},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szRelative);
        CFolderDescriptor folder;
        EXPECT_EQ(rCase.eWalk, folder.OpenBelow(strBase, rCase.szRelative));
        EXPECT_EQ(rCase.eWalk == CFolderDescriptor::WALK_HELD, folder.IsOpen());
        const std::string strWhere = *rCase.szStoppedAt ? strBase + "/" + rCase.szStoppedAt : strBase;
        EXPECT_EQ(strWhere, rCase.eWalk == CFolderDescriptor::WALK_HELD ? folder.Path() : folder.StoppedAt());
    }

    // The base is the caller's own and may lie behind a link; what is below it may not.
    CFolderDescriptor linked;
    EXPECT_EQ(CFolderDescriptor::WALK_HELD, linked.OpenBelow((dir / "linked-base").string(), "a/b"));
    EXPECT_EQ(CFolderDescriptor::WALK_MISSING, linked.OpenBelow((dir / "no-base").string(), "a"));

    // A walk that makes what is missing makes it below the base, and never through a link.
    CFolderDescriptor made;
    std::size_t nMade = 0;
    EXPECT_EQ(CFolderDescriptor::WALK_HELD, made.OpenBelow(strBase, "a/new/newer", true, &nMade));
    EXPECT_EQ(2u, nMade);
    EXPECT_TRUE(fs::is_directory(dir / "base" / "a" / "new" / "newer"));
    EXPECT_EQ(CFolderDescriptor::WALK_LINK, made.OpenBelow(strBase, "up/new", true, &nMade));
    EXPECT_EQ(0u, nMade);
    EXPECT_FALSE(fs::exists(dir / "outside" / "new"));
}

// Entries are made, opened and removed in the held folder by name: a link in a file's place is
// neither written through nor followed, and removing it takes the link alone.
TEST(CFolderDescriptor, ChangesEntriesOfTheHeldFolderNeverThroughALink)
{
    TempDir dir;
    fs::create_directories(dir / "base" / "sub" / "full");
    fs::create_directories(dir / "base" / "empty");
    std::ofstream(dir / "base" / "sub" / "full" / "kept") << "x";
    std::ofstream(dir / "outside") << "outside";
    fs::create_symlink(dir / "outside", dir / "base" / "sub" / "link");

    CFolderDescriptor folder;
    std::string_view strName;
    ASSERT_EQ(CFolderDescriptor::WALK_HELD, folder.OpenParentOf((dir / "base").string(), "sub/new", strName));
    EXPECT_EQ("new", strName);
    EXPECT_EQ(CFolderDescriptor::WALK_REFUSED, CFolderDescriptor().OpenParentOf((dir / "base").string(), "sub/..", strName));

    const int nFd = folder.OpenFile("new", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(nFd, 0);
    ::close(nFd);
    EXPECT_TRUE(fs::is_regular_file(dir / "base" / "sub" / "new"));
    errno = 0;
    EXPECT_LT(folder.OpenFile("link", O_WRONLY | O_CREAT | O_TRUNC, 0644), 0);
    EXPECT_EQ(ELOOP, errno);
    struct stat status {};
    ASSERT_EQ(0, folder.StatEntry("link", status));
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(ENOENT, folder.StatEntry("none", status));

    struct Case
    {
        const char* szName;
        int nResult;
        int nErrno;
    };
    const Case aCases[] = {
        {"new", 0, 0},
        {"link", 0, 0},
        {"full", -1, ENOTEMPTY},
        {"none", -1, ENOENT},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szName);
        errno = 0;
        EXPECT_EQ(rCase.nResult, folder.Remove(rCase.szName));
        if (rCase.nResult != 0)
        {
            EXPECT_EQ(rCase.nErrno, errno);
        }
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "base" / "sub" / "link")));
    EXPECT_EQ("outside", TempDir::ReadFile(dir / "outside"));
    EXPECT_TRUE(fs::exists(dir / "base" / "sub" / "full" / "kept"));
    ASSERT_EQ(CFolderDescriptor::WALK_HELD, folder.OpenBelow((dir / "base").string(), ""));
    fs::create_directory_symlink(dir / "base" / "empty", dir / "base" / "empty-link");
    EXPECT_TRUE(folder.IsEmptyFolder("empty"));
    EXPECT_FALSE(folder.IsEmptyFolder("sub"));
    EXPECT_FALSE(folder.IsEmptyFolder("empty-link"));
    EXPECT_FALSE(folder.IsEmptyFolder("none"));
    EXPECT_EQ(0, folder.Remove("empty"));
    EXPECT_FALSE(fs::exists(dir / "base" / "empty"));
}

// Every change goes through the disk in force, so a fault test reaches them.
TEST(CFolderDescriptor, ChangesGoThroughTheDiskInForce)
{
    TempDir dir;
    fs::create_directories(dir / "base" / "gone");
    CFolderDescriptor folder;
    ASSERT_EQ(CFolderDescriptor::WALK_HELD, folder.OpenBelow((dir / "base").string(), ""));
    FaultyDisk disk;
    disk.FailNth(FaultyDisk::CREATE, 1, ENOSPC);
    disk.FailNth(FaultyDisk::MAKE_DIR, 1, ENOSPC);
    disk.FailNth(FaultyDisk::REMOVE, 1, EIO);
    errno = 0;
    EXPECT_LT(folder.OpenFile("file", O_WRONLY | O_CREAT | O_EXCL, 0644), 0);
    EXPECT_EQ(ENOSPC, errno);
    EXPECT_EQ(-1, folder.MakeFolder("made", 0755));
    EXPECT_EQ(-1, folder.Remove("gone"));
    disk.FailNth(FaultyDisk::MAKE_DIR, 1, ENOSPC);
    EXPECT_EQ(CFolderDescriptor::WALK_FAILED, CFolderDescriptor().OpenBelow((dir / "base").string(), "deep", true));
    EXPECT_FALSE(fs::exists(dir / "base" / "file"));
    EXPECT_FALSE(fs::exists(dir / "base" / "made"));
    EXPECT_FALSE(fs::exists(dir / "base" / "deep"));
    EXPECT_TRUE(fs::exists(dir / "base" / "gone"));
}
