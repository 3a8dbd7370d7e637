#include "krcommon/CFolderDescriptor.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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
