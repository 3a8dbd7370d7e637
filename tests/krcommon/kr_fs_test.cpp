/*
 * Checks the kr_fs wrappers over the filesystem library aliased as bfs. Queries and changes report
 * results as values rather than throwing. Missing paths, paths below a regular file, over-long
 * names, and null or empty inputs give false or 0. Many functions accept a krpath, a CKRString or
 * a C string, and all three forms must agree. The fixture builds a fresh temporary tree for each
 * test; FaultyDisk injects failures into directory creation, renames and removals.
 */
#include "krcommon/kr_fs.h"

#include "support/FaultyDisk.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

const std::string kLongName(300, 'n'); // longer than NAME_MAX

// Before each test: a five-byte dir/file.txt, an empty dir/empty.txt, and an empty directory
// emptydir beside dir.
struct FsHelpers : public ::testing::Test
{
    TempDir dir;
    krpath pathFile;
    krpath pathEmptyFile;
    krpath pathDir;
    krpath pathEmptyDir;

    void SetUp() override
    {
        pathFile = dir.WriteFile("dir/file.txt", "12345");
        pathEmptyFile = dir.WriteFile("dir/empty.txt", "");
        pathDir = dir / "dir";
        pathEmptyDir = dir / "emptydir";
        bfs::create_directory(pathEmptyDir);
    }
};

} // namespace

TEST_F(FsHelpers, QueriesOnOrdinaryMissingAndOddPaths)
{
    struct Case
    {
        krpath path;
        bool bExists;
        bool bIsDirectory;
        bool bIsRegularFile;
        bool bIsEmpty;
        std::uint64_t uSize;
    };
    // Size is 0 for directories and for anything that cannot be examined. An empty directory
    // counts as empty just like an empty file.
    const Case aCases[] = {
        {pathFile, true, false, true, false, 5},
        {pathEmptyFile, true, false, true, true, 0},
        {pathDir, true, true, false, false, 0},
        {pathEmptyDir, true, true, false, true, 0},
        {dir / "missing", false, false, false, false, 0},
        {pathFile / "below", false, false, false, false, 0}, // a path below a regular file
        {dir / kLongName, false, false, false, false, 0},
        {krpath(), false, false, false, false, 0},
    };
    // A null C string is treated as a path that does not exist.
    EXPECT_FALSE(fs_exists(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(fs_is_directory(static_cast<const char*>(nullptr)));
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(fs_exists(c.path), c.bExists);
        EXPECT_EQ(fs_exists(CKRString(c.path.string())), c.bExists);
        EXPECT_EQ(fs_exists(c.path.c_str()), c.bExists);
        EXPECT_EQ(fs_is_directory(c.path), c.bIsDirectory);
        EXPECT_EQ(fs_is_directory(CKRString(c.path.string())), c.bIsDirectory);
        EXPECT_EQ(fs_is_directory(c.path.c_str()), c.bIsDirectory);
        EXPECT_EQ(fs_is_regular_file(c.path), c.bIsRegularFile);
        EXPECT_EQ(fs_is_empty(c.path), c.bIsEmpty);
        EXPECT_EQ(fs_file_size(c.path), c.uSize);
    }
}

TEST_F(FsHelpers, EquivalentNeedsBothToExist)
{
    // Two spellings of one file, or a hard link to it, compare equivalent. A missing path is never
    // equivalent, not even to itself.
    EXPECT_TRUE(fs_equivalent(pathFile, pathDir / "." / "file.txt"));
    bfs::create_hard_link(pathFile, dir / "hard");
    EXPECT_TRUE(fs_equivalent(pathFile, dir / "hard"));
    EXPECT_FALSE(fs_equivalent(pathFile, pathEmptyFile));
    EXPECT_FALSE(fs_equivalent(dir / "missing", dir / "missing"));
    EXPECT_FALSE(fs_equivalent(pathFile, dir / "missing"));
}

TEST_F(FsHelpers, CreateDirectoriesTellsWhetherOneWasCreated)
{
    // The result is true only when something was newly created. An existing tree, a parent that is
    // a regular file, and an over-long name all give false.
    EXPECT_TRUE(fs_create_directories(dir / "x" / "y" / "z"));
    EXPECT_TRUE(fs_is_directory(dir / "x" / "y" / "z"));
    EXPECT_FALSE(fs_create_directories(dir / "x" / "y" / "z"));
    EXPECT_FALSE(fs_create_directories(pathFile / "sub"));
    EXPECT_FALSE(fs_create_directories(dir / kLongName));
}

TEST_F(FsHelpers, RemoveTakesFilesAndEmptyDirectoriesOnly)
{
    // A non-empty directory is refused and left with its contents intact.
    EXPECT_FALSE(fs_remove(pathDir));
    EXPECT_TRUE(fs_exists(pathFile));
    EXPECT_FALSE(fs_remove(dir / "missing"));
    EXPECT_FALSE(fs_remove(pathFile / "below"));
    EXPECT_TRUE(fs_remove(pathFile));
    EXPECT_FALSE(fs_exists(pathFile));
    EXPECT_TRUE(fs_remove(pathEmptyDir));
    EXPECT_FALSE(fs_exists(pathEmptyDir));
}

TEST_F(FsHelpers, RemoveAllCountsEntriesInEveryForm)
{
    // dir, its two files, sub and the file in sub: five entries.
    dir.WriteFile("dir/sub/deep.txt", "x");
    EXPECT_EQ(fs_remove_all(pathDir), 5u);
    EXPECT_FALSE(fs_exists(pathDir));

    dir.WriteFile("text/a", "a");
    // Each path form removes the directory and its single file, counting 2.
    EXPECT_EQ(fs_remove_all(CKRString((dir / "text").string())), 2u);
    dir.WriteFile("cstr/a", "a");
    EXPECT_EQ(fs_remove_all((dir / "cstr").c_str()), 2u);
    EXPECT_EQ(fs_remove_all(pathEmptyDir), 1u);

    // Missing, empty and null paths remove nothing and return 0.
    EXPECT_EQ(fs_remove_all(dir / "missing"), 0u);
    EXPECT_EQ(fs_remove_all(CKRString()), 0u);
    EXPECT_EQ(fs_remove_all(static_cast<const char*>(nullptr)), 0u);
}

TEST_F(FsHelpers, RenameMovesAndFailsWithoutThrowing)
{
    EXPECT_TRUE(fs_rename(pathFile, dir / "moved.txt"));
    EXPECT_EQ(TempDir::ReadFile(dir / "moved.txt"), "12345");
    EXPECT_FALSE(fs_exists(pathFile));

    EXPECT_FALSE(fs_rename(dir / "missing", dir / "other"));
    // A directory does not replace a non-empty one.
    EXPECT_FALSE(fs_rename(pathEmptyDir, pathDir));
    EXPECT_TRUE(fs_is_directory(pathEmptyDir));
    EXPECT_TRUE(fs_rename(pathEmptyDir, dir / "renamed"));
    EXPECT_TRUE(fs_is_directory(dir / "renamed"));
}

TEST(kr_fs, NormalizePathResolvesDotsLexically)
{
    struct Case
    {
        const char* szPath;
        const char* szExpected;
    };
    // Dots are resolved by text alone. A leading '..' on a relative path is dropped, '..' above
    // the root stays at the root, and trailing slashes and '.' go away. A path that cancels out
    // becomes empty.
    const Case aCases[] = {
        {"a/b/../c", "a/c"},
        {"a/./b", "a/b"},
        {"../a", "a"},
        {"a/../../b", "b"},
        {"/x/../y", "/y"},
        {"/../y", "/y"},
        {"a/b/", "a/b"},
        {"a/b/.", "a/b"},
        {"./a//b", "a/b"},
        {"a/..", ""},
        {"", ""},
        {"/", "/"},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(fs_normalize_path(c.szPath).string(), c.szExpected) << c.szPath;
}

TEST(kr_fs, NormalizePathKeepsDotDotAfterSymbolicLink)
{
    TempDir dir;
    bfs::create_directories(dir / "target" / "sub");
    bfs::create_directory_symlink(dir / "target" / "sub", dir / "link");

    // Through the symbolic link, '..' would lead into target rather than back to dir, so these
    // paths are returned unchanged. Without a link, the '..' is resolved.
    EXPECT_EQ(fs_normalize_path(dir / "link/../x"), dir / "link/../x");
    EXPECT_EQ(fs_normalize_path(dir / "link/../../x"), dir / "link/../../x");
    EXPECT_EQ(fs_normalize_path(dir / "target/sub/../x"), dir / "target/x");

    // Below a regular file the prefix counts as missing: plain lexical handling.
    dir.WriteFile("file", "");
    EXPECT_EQ(fs_normalize_path(dir / "file/sub/../x"), dir / "file/x");
}

TEST(kr_fs, NormalizePathThrowsWhenALinkStatusCannotBeRead)
{
    TempDir dir;
    // The over-long name makes its link status unreadable. Unlike the query helpers, normalization
    // throws here.
    EXPECT_THROW(fs_normalize_path(dir / kLongName / ".."), bfs::filesystem_error);
}

TEST(kr_fs, RelativePathWalksCommonElements)
{
    struct Case
    {
        const char* szPath;
        const char* szBase;
        const char* szExpected;
    };
    // Each base element past the common prefix adds one '..' before the rest of the path, and
    // equal paths give '.'. A leading './' or a trailing slash is ignored, but a '.' later in the
    // base counts as a level. So a/. against a gives '..', and a/x against a/b/./c needs three.
    const Case aCases[] = {
        {"/a/b/c", "/a", "b/c"},
        {"/a", "/a/b/c", "../.."},
        {"/a/x", "/a/b", "../x"},
        {"/a/b", "/a/b", "."},
        {"/a/b", "/a/b/", "."},
        {"/a/b/", "/a", "b"},
        {"/Data", "/data", "../Data"}, // elements compare as case-sensitive text
        {"a/x", "a/b/./c", "../../../x"},
        {"./a/b", "a", "b"},
        {"a", "./a", "."},
        {"a", "a/.", ".."},
        {"/a", "b", "/a"}, // the roots differ
        {"", "", "."},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        EXPECT_EQ(fs_get_relative_path(c.szPath, c.szBase).string(), c.szExpected)
            << c.szPath << " against " << c.szBase;
        // None of these cases writes a log line.
        EXPECT_TRUE(capture.Lines().empty());
    }
}

TEST(kr_fs, RelativePathFromRootedBaseLogsAndGivesThePathBack)
{
    LogCapture capture;
    // A relative path cannot be expressed against a rooted base, so the path comes back unchanged,
    // with one level 1 line attributed to kr_fs.h.
    EXPECT_EQ(fs_get_relative_path("a/b", "/a").string(), "a/b");
    const CapturedLogLine* pLine = capture.Find("Can't uncomplete a relative path from a rooted base");
    ASSERT_NE(pLine, nullptr) << capture.Dump();
    EXPECT_EQ(pLine->strChannel, "KR Common");
    EXPECT_EQ(pLine->nLevel, 1);
    EXPECT_EQ(pLine->strFunction, "fs_get_relative_path");
    EXPECT_EQ(pLine->strFile, "kr_fs.h");
}

TEST(kr_fs, MakeFilenameFriendlyReplacesTheNineCharacters)
{
    struct Case
    {
        const char* szText;
        const char* szExpected;
    };
    const Case aCases[] = {
        {"a:b/c?", "a_b_c_"},
        {"/\\:*?\"<>|", "_________"},
        {"My save~2 (\xC3\xA9t\xC3\xA9).v1", "My save~2 (\xC3\xA9t\xC3\xA9).v1"},
        {"", ""},
    };
    for (const Case& c : aCases)
    {
        CKRString strText(c.szText);
        fs_make_filename_friendly(strText);
        EXPECT_EQ(strText.ToStdString(), c.szExpected);
    }
}

TEST_F(FsHelpers, ChangesGoThroughTheDiskInForce)
{
    FaultyDisk disk;
    // The second directory creation fails with ENOSPC, so x exists and y does not. The following
    // retry succeeds.
    disk.FailNth(FaultyDisk::MAKE_DIR, 2, ENOSPC);
    EXPECT_FALSE(fs_create_directories(dir / "x" / "y" / "z"));
    EXPECT_TRUE(fs_is_directory(dir / "x"));
    EXPECT_FALSE(fs_exists(dir / "x" / "y"));
    EXPECT_TRUE(fs_create_directories(dir / "x" / "y" / "z"));

    disk.FailNth(FaultyDisk::RENAME, 1, EXDEV);
    // The failed rename leaves the source file where it was.
    EXPECT_FALSE(fs_rename(pathFile, dir / "moved.txt"));
    EXPECT_TRUE(fs_exists(pathFile));

    // The tree stops at the first entry that cannot go, and reports nothing removed.
    disk.FailNth(FaultyDisk::REMOVE, 2, EIO);
    EXPECT_EQ(fs_remove_all(pathDir), 0u);
    EXPECT_TRUE(fs_is_directory(pathDir));
    // Removing a single empty directory fails on its first removal call, and the directory
    // remains.
    disk.FailNth(FaultyDisk::REMOVE, 1, EIO);
    EXPECT_FALSE(fs_remove(pathEmptyDir));
    EXPECT_TRUE(fs_is_directory(pathEmptyDir));
}
