/*
 * Tests how CContentLocator resolves product folders over an ordered list of content folders.
 * Lookup of existing folders and files prefers the folder added last, while creation uses the
 * first folder where it succeeds. Per-product overrides redirect creation but not lookup, and
 * product names that are not a single path component are refused by every entry point. The fixture
 * makes folders A and B in a temporary directory and builds locators with A added before B.
 * LogCapture records each log line so the tests can check message text, level and channel.
 */
#include "quillmoor/services/CContentLocator.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/services/ContentPaths.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Each test builds fresh locators from this fixture, so the only state shared between steps is
// what sits on disk under m_dir.
class CContentLocatorTest : public testing::Test
{
protected:
    // Only the two content folders are made here; product folders and stray files are created by
    // each test to set up its case.
    void SetUp() override
    {
        fs::create_directories(m_pathA);
        fs::create_directories(m_pathB);
    }

    // A comes first and B last, so B is the newest folder for lookups and A the first choice for
    // creation.
    CContentLocator LocatorAB() const { return CContentLocator(std::vector<CKRString> {Text(m_pathA), Text(m_pathB)}); }
    // Converts a filesystem path to the CKRString form the locator takes and returns, so expected
    // paths compare equal to what the locator gives back.
    static CKRString Text(const fs::path& path) { return fs_path_text(path); }

    // m_dir must be declared before the two paths, because members are initialised in declaration
    // order and both paths are built from it.
    TempDir m_dir;
    const fs::path m_pathA = m_dir / "A";
    const fs::path m_pathB = m_dir / "B";
    // Captures log output for the fixture's lifetime; tests call Clear when they need to check one
    // step's messages on their own.
    LogCapture m_capture;
};

} // namespace

TEST(ContentPaths, ProductNamesAreOnePathComponent)
{
    // Names made only of dots beyond "." and "..", names with spaces, and names with bytes above
    // 0x7F all count as one component.
    for (const char* szName : {"Game", "My Game 2", "a.b", "...", "\xC3\xA9t\xC3\xA9"})
        EXPECT_TRUE(IsValidPathName(szName)) << szName;
    // The NUL case is built with an explicit length of 3 so the embedded zero stays in the string
    // instead of ending it.
    for (const std::string& strName : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                      std::string("/abs"), std::string("a\\b"), std::string("a\0b", 3),
                                      std::string("tab\there"), std::string("line\n"), std::string("del\x7F")})
        EXPECT_FALSE(IsValidPathName(strName)) << strName;
}

TEST_F(CContentLocatorTest, LooksUpTheNewestContentFolderFirst)
{
    fs::create_directories(m_pathA / "Game");
    fs::create_directories(m_pathB / "Game");
    CKRString strDir;
    // Both folders hold Game, and B is returned because it was added last.
    ASSERT_TRUE(LocatorAB().GetExistingProductDirectory("Game", strDir));
    EXPECT_EQ(strDir, Text(m_pathB / "Game"));

    // A file where B's product folder should be: logged, and the search goes on to A.
    fs::remove_all(m_pathB / "Game");
    // WriteFile puts a regular file at B/Game, so B still has an entry of that name but not a
    // directory.
    m_dir.WriteFile("B/Game", "a file");
    ASSERT_TRUE(LocatorAB().GetExistingProductDirectory("Game", strDir));
    EXPECT_EQ(strDir, Text(m_pathA / "Game"));
    const CapturedLogLine* pLine = m_capture.Find("Expecting " + (m_pathB / "Game").string() + " to be a directory but it is not.");
    ASSERT_NE(pLine, nullptr) << m_capture.Dump();
    // The non-directory entry is reported at level 4 on the Quillmoor channel and the search
    // continues to A rather than failing.
    EXPECT_EQ(pLine->nLevel, 4);
    EXPECT_EQ(pLine->strChannel, "Quillmoor");

    EXPECT_FALSE(LocatorAB().GetExistingProductDirectory("Other", strDir));
    // A default-constructed locator has no content folders, so nothing can be found.
    EXPECT_FALSE(CContentLocator().GetExistingProductDirectory("Game", strDir));
}

TEST_F(CContentLocatorTest, CreatesInTheFirstContentFolderThatAllowsIt)
{
    CKRString strDir;
    // Creation takes A, the first folder, while lookup in the previous test took B, the last.
    ASSERT_TRUE(LocatorAB().GetOrCreateProductDirectory("Game", strDir));
    EXPECT_EQ(strDir, Text(m_pathA / "Game"));
    EXPECT_TRUE(fs::is_directory(m_pathA / "Game"));
    // Now it exists and is found again, not made anew.
    ASSERT_TRUE(LocatorAB().GetOrCreateProductDirectory("Game", strDir));
    EXPECT_EQ(strDir, Text(m_pathA / "Game"));

    // A regular file as the first content folder: nothing can be made below it.
    const fs::path pathFile = m_dir.WriteFile("file", "x");
    // A locator can start from a plain file because AddContentDirectory and the constructor only
    // require the entry to exist, as a later test shows.
    CContentLocator locator(Text(pathFile));
    ASSERT_TRUE(locator.AddContentDirectory(Text(m_pathB)));
    // Creating under the file fails, the failure is logged, and the next folder B is used.
    ASSERT_TRUE(locator.GetOrCreateProductDirectory("New", strDir));
    EXPECT_EQ(strDir, Text(m_pathB / "New"));
    EXPECT_TRUE(m_capture.Has("Failed to create directory '" + (pathFile / "New").string() + "'"));
}

TEST_F(CContentLocatorTest, FailsWhenNoContentFolderAllowsIt)
{
    const fs::path pathFile = m_dir.WriteFile("file", "x");
    // The out-parameter is preset so the test can show that a failed call leaves it as it was.
    CKRString strDir = "unchanged";
    EXPECT_FALSE(CContentLocator(Text(pathFile)).GetOrCreateProductDirectory("Game", strDir));
    const CapturedLogLine* pLine = m_capture.Find(
        "Unable to  create a content directory for product 'Game' in any of the specified paths.");
    ASSERT_NE(pLine, nullptr) << m_capture.Dump();
    // When no folder allows creation, the message is logged at level 1.
    EXPECT_EQ(pLine->nLevel, 1);
    EXPECT_EQ(strDir, "unchanged");
}

TEST_F(CContentLocatorTest, EmptyLocatorRefuses)
{
    CContentLocator locator;
    CKRString strDir;
    EXPECT_FALSE(locator.GetOrCreateProductDirectory("Game", strDir));
    EXPECT_FALSE(locator.GetFileInContentDirectory("ca-cert.pem", strDir));
    EXPECT_FALSE(locator.RemoveOldDirLinks("Game"));
    int nVerifications = 0;
    // Each of the three calls on the empty locator fails the same check on the Verification
    // channel, so exactly three such lines appear.
    for (const CapturedLogLine& line : m_capture.Lines())
        nVerifications += line.strText == "!m_vecContentDirs.empty() is false" && line.strChannel == "Verification";
    EXPECT_EQ(nVerifications, 3);
}

TEST_F(CContentLocatorTest, AddContentDirectoryNeedsAnExistingEntry)
{
    CContentLocator locator;
    // A path that does not exist is refused and the locator's list stays empty.
    EXPECT_FALSE(locator.AddContentDirectory(Text(m_dir / "missing")));
    EXPECT_TRUE(m_capture.Has("fs_exists(pathContentDir) is false"));
    EXPECT_TRUE(locator.GetContentDirectories().empty());
    // A regular file is accepted: only existence is checked, not that the entry is a directory.
    EXPECT_TRUE(locator.AddContentDirectory(Text(m_dir.WriteFile("file", "x"))));
    EXPECT_EQ(locator.GetContentDirectories().size(), 1u);
}

TEST_F(CContentLocatorTest, UnsafeProductNamesNeverBecomePaths)
{
    fs::create_directories(m_dir / "outside");
    CContentLocator locator = LocatorAB();
    // Covers parent escapes, the empty name, the current-directory name and an embedded separator.
    for (const char* szName : {"..", "../outside", "", ".", "a/b"})
    {
        // Clearing before each name makes the refusal message checked below belong to this name
        // alone.
        m_capture.Clear();
        CKRString strDir;
        EXPECT_FALSE(locator.GetExistingProductDirectory(szName, strDir)) << szName;
        EXPECT_FALSE(locator.GetOrCreateProductDirectory(szName, strDir)) << szName;
        // The static helper rejects the name too, even though it is given a content folder
        // directly.
        EXPECT_FALSE(CContentLocator::GetProductDirectory(Text(m_pathA), szName, strDir)) << szName;
        EXPECT_FALSE(locator.SetProductDirectory(szName, Text(m_dir / "elsewhere"))) << szName;
        EXPECT_FALSE(locator.RemoveOldDirLinks(szName)) << szName;
        EXPECT_TRUE(m_capture.Has(std::string("Product name '") + szName + "' is not a single path component."));
    }
    // If "a/b" reached the filesystem, creation would have made A/a; its absence shows the name
    // was refused before any path was built.
    EXPECT_FALSE(fs::exists(m_pathA / "a"));
    EXPECT_FALSE(fs::exists(m_dir / "elsewhere"));
}

TEST_F(CContentLocatorTest, OverridesPlaceAProductElsewhere)
{
    CContentLocator locator = LocatorAB();
    const fs::path pathElsewhere = m_dir / "elsewhere/Game";
    // Setting an override creates the target folder, parent folders included, and logs the
    // override.
    ASSERT_TRUE(locator.SetProductDirectory("Game", Text(pathElsewhere)));
    EXPECT_TRUE(fs::is_directory(pathElsewhere));
    EXPECT_TRUE(m_capture.Has("Overriding content directory for product 'Game' to be '" + pathElsewhere.string() + "'"));
    CKRString strDir;
    ASSERT_TRUE(locator.GetOrCreateProductDirectory("Game", strDir));
    EXPECT_EQ(strDir, Text(pathElsewhere));
    // Lookup of existing folders ignores overrides.
    EXPECT_FALSE(locator.GetExistingProductDirectory("Game", strDir));

    // Copies are independent.
    CContentLocator copy = locator;
    EXPECT_TRUE(locator.UnSetProductDirectory("Game"));
    ASSERT_TRUE(copy.GetOrCreateProductDirectory("Game", strDir));
    EXPECT_EQ(strDir, Text(pathElsewhere));
    ASSERT_TRUE(locator.GetOrCreateProductDirectory("Game", strDir));
    // With no override left, creation falls back to the first content folder, A.
    EXPECT_EQ(strDir, Text(m_pathA / "Game"));

    // An override that turned into a file is refused when used.
    fs::remove_all(pathElsewhere);
    m_dir.WriteFile("elsewhere/Game", "x");
    // The override is checked again when it is used, so a file now at that path makes the call
    // fail.
    EXPECT_FALSE(copy.GetOrCreateProductDirectory("Game", strDir));
    EXPECT_TRUE(m_capture.Has("Specified path '" + pathElsewhere.string() + "' for product 'Game' exists but is NOT a directory"));
}

TEST_F(CContentLocatorTest, SetProductDirectoryRefusals)
{
    CContentLocator locator = LocatorAB();
    // The folder the content folders give anyway: no override is stored.
    fs::create_directories(m_pathB / "Game");
    m_capture.Clear();
    // B/Game is what the content folders already resolve to, so the call succeeds without logging
    // an override.
    EXPECT_TRUE(locator.SetProductDirectory("Game", Text(m_pathB / "Game")));
    EXPECT_FALSE(m_capture.HasSubstring("Overriding"));

    const fs::path pathFile = m_dir.WriteFile("plain", "x");
    // An existing file at the requested path is refused.
    EXPECT_FALSE(locator.SetProductDirectory("Game", Text(pathFile)));
    EXPECT_TRUE(m_capture.Has("Specified path '" + pathFile.string() + "' for product 'Game' exists but is NOT a directory"));
    // A path below a file cannot be created, so the override is refused.
    EXPECT_FALSE(locator.SetProductDirectory("Game", Text(pathFile / "below")));
    EXPECT_TRUE(m_capture.Has("Failed to create '" + (pathFile / "below").string() + "' for 'Game'"));

    // A file named after the product in the newest content folder ends the search.
    m_dir.WriteFile("B/Other", "x");
    // The call still returns true; the log shows that the file found in B was reported instead of
    // being taken as the product folder.
    EXPECT_TRUE(locator.SetProductDirectory("Other", Text(m_dir / "else")));
    EXPECT_TRUE(m_capture.Has("Expecting '" + (m_pathB / "Other").string() + "' to be a directory but it is a file instead."));
}

TEST_F(CContentLocatorTest, RemovesOldDirLinks)
{
    // Both content folders get a Game.dir entry, which RemoveOldDirLinks should clear while
    // leaving the Game folder itself.
    m_dir.WriteFile("A/Game.dir", "link");
    m_dir.WriteFile("B/Game.dir", "link");
    fs::create_directories(m_pathA / "Game");
    ASSERT_TRUE(LocatorAB().RemoveOldDirLinks("Game"));
    EXPECT_FALSE(fs::exists(m_pathA / "Game.dir"));
    EXPECT_FALSE(fs::exists(m_pathB / "Game.dir"));
    EXPECT_TRUE(fs::exists(m_pathA / "Game"));
    EXPECT_TRUE(m_capture.Has("Removing '" + (m_pathA / "Game.dir").string() + "'"));

    // A ".dir" that cannot be removed is reported and the others still go.
    m_dir.WriteFile("A/Game.dir/inside", "x");
    m_dir.WriteFile("B/Game.dir", "link");
    // One failed removal is logged but the method still returns true and still removes B's entry.
    EXPECT_TRUE(LocatorAB().RemoveOldDirLinks("Game"));
    EXPECT_TRUE(m_capture.Has("Call fs_remove(pathProductDirLink) failed"));
    EXPECT_FALSE(fs::exists(m_pathB / "Game.dir"));

    m_capture.Clear();
    // With no .dir entries present, the call succeeds and logs nothing at all.
    EXPECT_TRUE(LocatorAB().RemoveOldDirLinks("Nothing"));
    EXPECT_TRUE(m_capture.Lines().empty());
}

TEST_F(CContentLocatorTest, FindsFilesInTheNewestContentFolder)
{
    m_dir.WriteFile("A/ca-cert.pem", "a");
    m_dir.WriteFile("B/ca-cert.pem", "b");
    CKRString strPath;
    // The same file name exists in both folders, and B's copy wins because B is the newest folder.
    ASSERT_TRUE(LocatorAB().GetFileInContentDirectory("ca-cert.pem", strPath));
    EXPECT_EQ(strPath, Text(m_pathB / "ca-cert.pem"));
    EXPECT_FALSE(LocatorAB().GetFileInContentDirectory("missing.pem", strPath));
}
