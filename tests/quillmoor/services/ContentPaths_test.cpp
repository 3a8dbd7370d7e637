/*
 * Tests the checks that keep content names, hashes and relative paths well-formed and inside their
 * folder. It also covers the helpers that detect symbolic links under a base folder and that
 * decide whether a managed folder can be used. Name checks and path-component checks share most
 * rules but differ on control characters. Relative paths come back with forward slashes, and the
 * output is written only on success. The folder checks build real links, FIFOs and files in a
 * temporary tree and check the logged refusal as well as the result.
 */
#include "quillmoor/services/ContentPaths.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

using namespace std::string_literals;

TEST(ContentPaths, NamesAreSinglePathComponentsWithoutControlCharacters)
{
    // Non-ASCII bytes, and dots that do not form a whole "." or ".." component, are accepted.
    for (const std::string& strName : {"Game"s, "My Game 2"s, "...x"s, "a.b"s, "\xC3\xA9t\xC3\xA9"s})
    {
        EXPECT_TRUE(IsValidPathName(strName)) << strName;
        EXPECT_TRUE(IsPathComponent(strName)) << strName;
    }
    // The s suffix keeps the embedded NUL, so "a\0b" is three bytes and is refused.
    for (const std::string& strName : {""s, "."s, ".."s, "a/b"s, "a\\b"s, "a\0b"s, "/"s})
    {
        EXPECT_FALSE(IsValidPathName(strName)) << strName;
        EXPECT_FALSE(IsPathComponent(strName)) << strName;
    }
    // Control characters are refused in names only.
    for (const std::string& strName : {"a\tb"s, "line\n"s, "\x1f"s, "del\x7f"s})
    {
        EXPECT_FALSE(IsValidPathName(strName)) << strName;
        EXPECT_TRUE(IsPathComponent(strName)) << strName;
    }
}

TEST(ContentPaths, HashesAreSixtyFourLowercaseHexCharacters)
{
    // Exactly 64 characters from 0-9 and a-f are accepted.
    const std::string strGood = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(IsValidContentHash(strGood));
    EXPECT_FALSE(IsValidContentHash(""));
    EXPECT_FALSE(IsValidContentHash(strGood.substr(0, 32)));
    EXPECT_FALSE(IsValidContentHash(strGood + "0"));
    // Replacing one character keeps the length at 64, so only the character decides; uppercase A
    // and F fail, so only lowercase counts.
    for (const char chBad : {'A', 'F', 'g', '/', '.', ' ', '\0'})
    {
        std::string strHash = strGood;
        strHash[10] = chBad;
        EXPECT_FALSE(IsValidContentHash(strHash)) << chBad;
    }
}

TEST(ContentPaths, RelativePathsUseForwardSlashesAndStayBelowTheirFolder)
{
    const struct
    {
        std::string strText;
        const char* szResult; // null when refused
    } aCases[] = {
        {"a.txt", "a.txt"},
        {"dir\\sub\\file.dat", "dir/sub/file.dat"},
        {"dir/sub\\x", "dir/sub/x"},
        {"..data/x..y", "..data/x..y"},
        {"1:/x", "1:/x"}, // a digit is no drive letter
        {"a:b", nullptr},
        {"", nullptr},
        {"/etc/passwd", nullptr},
        {"\\x", nullptr},
        {"C:x", nullptr},
        {"c:\\x", nullptr},
        {"a//b", nullptr},
        {"a/", nullptr},
        {"./a", nullptr},
        {"a/./b", nullptr},
        {"../a", nullptr},
        {"a/../../b", nullptr},
        {"a\\..\\..\\b", nullptr},
        {"a/..", nullptr},
        {"a\0b"s, nullptr},
        // The layer's own list lies at its root; below it the name is a file like any other.
        {"chunks.xml", nullptr},
        {"sub/chunks.xml", "sub/chunks.xml"},
        {"sub\\chunks.xml", "sub/chunks.xml"},
        {"chunks.xml/x", "chunks.xml/x"},
    };
    for (const auto& testCase : aCases)
    {
        // Refused inputs must leave the output exactly as it was.
        CKRString strPath("unchanged");
        const bool bResult = MakeRelativeContentPath(testCase.strText, strPath);
        EXPECT_EQ(bResult, testCase.szResult != nullptr) << testCase.strText;
        EXPECT_EQ(strPath, testCase.szResult ? testCase.szResult : "unchanged") << testCase.strText;
    }
}

TEST(ContentPaths, LinksBelowTheBaseFolderAreFound)
{
    TempDir dir;
    const auto pathBase = dir / "layer";
    // The layer's "link" points outside the layer, and "base-link" is a second path to the layer
    // itself.
    std::filesystem::create_directories(pathBase / "real/deeper");
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directory_symlink(dir / "outside", pathBase / "link");
    std::filesystem::create_directory_symlink(pathBase, dir / "base-link");

    EXPECT_FALSE(HasLinkBelow(pathBase, "file"));
    EXPECT_FALSE(HasLinkBelow(pathBase, "real/deeper/file"));
    EXPECT_FALSE(HasLinkBelow(pathBase, "missing/folder/file"));
    // A link counts only when the path goes through it, not when it is the last component.
    EXPECT_FALSE(HasLinkBelow(pathBase, "link")); // the entry itself, not a way through
    EXPECT_TRUE(HasLinkBelow(pathBase, "link/file"));
    EXPECT_TRUE(HasLinkBelow(pathBase, "link/x/y"));
    // The base folder may itself be reached through a link.
    EXPECT_FALSE(HasLinkBelow(dir / "base-link", "real/deeper/file"));
    EXPECT_TRUE(HasLinkBelow(dir / "base-link", "link/file"));
}

TEST(ContentPaths, ManagedFoldersAreRealFoldersSeenWithoutFollowingALink)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "content/real");
    std::filesystem::create_directories(dir / "elsewhere");
    dir.WriteFile("content/file", "x");
    ASSERT_EQ(0, ::mkfifo((dir / "content/fifo").c_str(), 0600));
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "content/link");
    std::filesystem::create_directory_symlink(dir / "gone", dir / "content/dangling");
    std::filesystem::create_directory_symlink(dir / "content", dir / "content-link");
    struct Case
    {
        std::filesystem::path path;
        bool bUsable;
    };
    // A folder that does not exist yet is usable; a link with a trailing slash, a dangling link, a
    // file, a FIFO, or a path below a file is not.
    const Case arrCases[] = {
        {dir / "content/real", true},
        {dir / "content/missing", true},
        {dir / "content-link/real", true}, // the content folder may lie behind a link
        {dir / "content/link", false},
        {dir / "content/link/", false},
        {dir / "content/dangling", false},
        {dir / "content/file", false},
        {dir / "content/fifo", false},
        {dir / "content/file/below", false},
    };
    for (const Case& rCase : arrCases)
    {
        SCOPED_TRACE(rCase.path.native());
        LogCapture objLog;
        EXPECT_EQ(rCase.bUsable, IsUsableManagedFolder(rCase.path));
        if (rCase.bUsable)
        {
            EXPECT_EQ(0u, objLog.Lines().size()) << objLog.Dump();
            continue;
        }
        // Each refusal logs exactly one level-1 line with the path in single quotes.
        ASSERT_EQ(1u, objLog.Lines().size()) << objLog.Dump();
        EXPECT_EQ(1, objLog.Lines()[0].nLevel);
        EXPECT_NE(std::string::npos, objLog.Lines()[0].strText.find("'" + rCase.path.native() + "'"));
    }
    // The link target stays empty, so no check created anything through the link.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}
