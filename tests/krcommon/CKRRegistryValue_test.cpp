/*
 * Tests a key-value store kept as text files under three root folders (user, default and machine),
 * which the fixture points into a TempDir and restores afterwards. Reads look through the roots in
 * that order and take the first line of the form Name=value from the first readable file. Writes
 * go to the machine root, or the default root when the machine root cannot hold folders, replace
 * only the first matching line and keep the file's mode. Further cases cover root masks, values
 * that could not be read back, a FIFO in place of the file, and writes that fail or crash partway.
 */
#include "krcommon/CKRRegistryValue.h"

#include "support/CrashAtEveryStep.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Relative path of the values file below a root: a fixed first folder, one folder per key part,
// then the file named registry, so the key A, B becomes two folders.
const char* const KEY_FOLDER = "Tarvo Keld Software/Quillmoor/registry";

class CKRRegistryValueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_oldRoots = CKRRegistryValue::GetRootFolders();
        // The list order is the read order: user, then default, then machine.
        CKRRegistryValue::SetRootFolders({m_dir / "user", m_dir / "default", m_dir / "machine"});
    }
    void TearDown() override { CKRRegistryValue::SetRootFolders(m_oldRoots); }

    std::filesystem::path WriteValues(const std::string& strRoot, const std::string& strContents)
    {
        return m_dir.WriteFile(strRoot + "/" + KEY_FOLDER, strContents);
    }

    static mode_t ModeOf(const std::filesystem::path& path)
    {
        struct stat status {};
        ::stat(path.c_str(), &status);
        // Keeps only the permission and special bits so the result compares against values like
        // 0644; a failed stat leaves the zeroed status and gives 0.
        return status.st_mode & 07777;
    }

    TempDir m_dir;
    CKRRegistryValue::RootFolders m_oldRoots;
};

} // namespace

TEST_F(CKRRegistryValueTest, TheMostSpecificRootWins)
{
    struct Case
    {
        bool bUser, bDefault, bMachine;
        const char* szExpected; // null: missing
    };
    // User wins even when default is missing; with no file at all ReadValue returns false and the
    // value stays "unchanged".
    const Case aCases[] = {
        {true, true, true, "user"},   {false, true, true, "default"}, {false, false, true, "machine"},
        {true, false, true, "user"},  {false, false, false, nullptr},
    };
    for (const Case& c : aCases)
    {
        // Each case starts from an empty TempDir so a file left by an earlier case cannot answer.
        std::filesystem::remove_all(m_dir.Path());
        const std::pair<bool, const char*> aRoots[] = {{c.bUser, "user"}, {c.bDefault, "default"}, {c.bMachine, "machine"}};
        for (const auto& [bPresent, szRoot] : aRoots)
            if (bPresent)
                WriteValues(szRoot, std::string("Content Directory=") + szRoot + "\n");
        CKRString strValue = "unchanged";
        const bool bRead = CKRRegistryValue("Quillmoor", "Content Directory").ReadValue(strValue);
        EXPECT_EQ(bRead, c.szExpected != nullptr);
        EXPECT_EQ(strValue.ToStdString(), c.szExpected ? c.szExpected : "unchanged");
    }
}

TEST_F(CKRRegistryValueTest, ReadsTheLineFormatExactly)
{
    struct Case
    {
        std::string strContents;
        const char* szExpected; // null: missing
    };
    // The name must start the line and be followed directly by '='; the value is everything after
    // that '=' up to LF or CRLF, spaces and further '=' included. The first matching line wins,
    // and comment lines or lines that do not start with the name are skipped.
    const Case aCases[] = {
        {"Content Directory=/games\n", "/games"},
        {"Content Directory=/games\r\n", "/games"},
        {"Content Directory=/games", "/games"},
        {"Content Directory= /a b =c \n", " /a b =c "},
        {"Content Directory=\n", ""},
        {"Content Directory=first\nContent Directory=second\n", "first"},
        {"# Content Directory=commented\nContent Directory=real\n", "real"},
        {"just text\n\nContent Directory=after\n", "after"},
        {"Content Directory =spaced\n", nullptr},
        {" Content Directory=spaced\n", nullptr},
        {"content directory=case\n", nullptr},
        {"Content Directory\n", nullptr},
        {"", nullptr},
        {"Content Directory=\xC3\xA9t\xC3\xA9\n", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : aCases)
    {
        WriteValues("user", c.strContents);
        CKRString strValue;
        EXPECT_EQ(CKRRegistryValue("Quillmoor", "Content Directory").ReadValue(strValue), c.szExpected != nullptr)
            << c.strContents;
        if (c.szExpected)
        {
            EXPECT_EQ(strValue.ToStdString(), c.szExpected) << c.strContents;
        }
    }
}

TEST_F(CKRRegistryValueTest, UnreadableLocationsCountAsMissing)
{
    // A folder where the values file should be, and a file where a key folder should be.
    std::filesystem::create_directories(m_dir / ("user/" + std::string(KEY_FOLDER)));
    // A plain file in place of the first folder under the default root.
    m_dir.WriteFile("default/Tarvo Keld Software", "not a folder");
    WriteValues("machine", "Content Directory=machine\n");
    CKRString strValue;
    // Both broken locations are passed over, so the machine file answers.
    ASSERT_TRUE(CKRRegistryValue("Quillmoor", "Content Directory").ReadValue(strValue));
    EXPECT_EQ(strValue, "machine");
}

TEST_F(CKRRegistryValueTest, WritesAtTheFirstWritableRootAndKeepsOtherLines)
{
    // Only the first Toolkit Directory line is replaced; the second one and all other lines stay
    // as they were.
    const auto pathMachine = WriteValues("machine", "# kept\nOther=1\nToolkit Directory=old\nToolkit Directory=older\n");
    CKRRegistryValue value("Quillmoor", "Toolkit Directory");
    ASSERT_TRUE(value.WriteValue("/opt/t\xC3\xB6olkit"));
    EXPECT_EQ(TempDir::ReadFile(pathMachine),
              "# kept\nOther=1\nToolkit Directory=/opt/t\xC3\xB6olkit\nToolkit Directory=older\n");
    CKRString strValue;
    ASSERT_TRUE(value.ReadValue(strValue));
    EXPECT_EQ(strValue, "/opt/t\xC3\xB6olkit");

    // The machine root cannot hold folders: the default user's root is next.
    std::filesystem::remove_all(m_dir / "machine");
    m_dir.WriteFile("machine", "a file");
    // With machine unusable the value goes to the default root, in a new file holding just this
    // line.
    ASSERT_TRUE(value.WriteValue("second"));
    EXPECT_EQ(TempDir::ReadFile(m_dir / ("default/" + std::string(KEY_FOLDER))), "Toolkit Directory=second\n");
    // Nothing but the values file is left in the folder.
    int nEntries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(m_dir / "default/Tarvo Keld Software/Quillmoor"))
        ++nEntries;
    // A single entry means the write leaves no temporary file behind.
    EXPECT_EQ(nEntries, 1);
}

TEST_F(CKRRegistryValueTest, RefusesWhatCouldNotBeReadBack)
{
    CKRRegistryValue value("Quillmoor", "Toolkit Directory");
    // A value with an LF or ending in CR would read back differently, and a name holding '=' would
    // split at the wrong place, so all three are refused before any folder is made.
    for (const char* szValue : {"two\nlines", "ends in CR\r"})
        EXPECT_FALSE(value.WriteValue(szValue)) << szValue;
    EXPECT_FALSE(CKRRegistryValue("Quillmoor", "A=B").WriteValue("x"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "machine"));
}

TEST_F(CKRRegistryValueTest, RootMaskPicksTheLocations)
{
    m_dir.WriteFile("machine/Tarvo Keld Software/A/B/registry", "Name=machine\n");
    m_dir.WriteFile("user/Tarvo Keld Software/A/B/registry", "Name=user\n");
    struct Case
    {
        int nMask;
        const char* szExpected;
    };
    // Mask 7 includes user, so user wins; ROOT_LOCAL_MACHINE alone reads machine; masks 2 and 0
    // reach neither written file.
    const Case aCases[] = {{7, "user"}, {CKRRegistryValue::ROOT_LOCAL_MACHINE, "machine"}, {2, nullptr}, {0, nullptr}};
    for (const Case& c : aCases)
    {
        CKRString strValue;
        EXPECT_EQ(CKRRegistryValue("A", "B", "Name", c.nMask).ReadValue(strValue), c.szExpected != nullptr) << c.nMask;
        if (c.szExpected)
        {
            EXPECT_EQ(strValue, c.szExpected);
        }
    }
}

TEST_F(CKRRegistryValueTest, RewritingKeepsTheFileMode)
{
    CKRRegistryValue value("Quillmoor", "Toolkit Directory");
    ASSERT_TRUE(value.WriteValue("new"));
    const auto pathMachine = m_dir / ("machine/" + std::string(KEY_FOLDER));
    // A newly created file gets mode 0644.
    EXPECT_EQ(ModeOf(pathMachine), 0644u);
    for (const mode_t mode : {0600u, 0640u, 0664u})
    {
        std::filesystem::permissions(pathMachine, static_cast<std::filesystem::perms>(mode));
        ASSERT_TRUE(value.WriteValue("again"));
        // Each rewrite keeps whatever mode the file had before it.
        EXPECT_EQ(ModeOf(pathMachine), mode);
    }
}

TEST_F(CKRRegistryValueTest, AFifoInPlaceOfTheFileIsRefusedAtOnce)
{
    // Nothing writes into the pipe: a reader that waited on it would never come back.
    const auto pathMachine = m_dir / ("machine/" + std::string(KEY_FOLDER));
    std::filesystem::create_directories(pathMachine.parent_path());
    ASSERT_EQ(::mkfifo(pathMachine.c_str(), 0644), 0);
    LogCapture capture;
    CKRString strValue;
    EXPECT_FALSE(CKRRegistryValue("Quillmoor", "Content Directory").ReadValue(strValue));
    // The file type is checked before any read, so the pipe is reported instead of waited on.
    EXPECT_TRUE(capture.Has("'" + pathMachine.string() + "' is not a regular file."));
    // The write goes to the next root and leaves the pipe alone.
    ASSERT_TRUE(CKRRegistryValue("Quillmoor", "Content Directory").WriteValue("x"));
    // The write leaves the FIFO in place rather than replacing it.
    EXPECT_TRUE(std::filesystem::is_fifo(pathMachine));
    EXPECT_EQ(TempDir::ReadFile(m_dir / ("default/" + std::string(KEY_FOLDER))), "Content Directory=x\n");
}

TEST_F(CKRRegistryValueTest, AFailedOrCrashedWriteLeavesTheOldValuesOrTheNewWhole)
{
    const std::string strOld = "# kept\nToolkit Directory=old\n";
    const std::string strNew = "# kept\nToolkit Directory=new\n";
    const std::string strFile = "machine/Tarvo Keld Software/A/B/registry";
    const auto pathMachine = m_dir.WriteFile(strFile, strOld);
    const auto Entries = [&] {
        return std::distance(std::filesystem::directory_iterator(pathMachine.parent_path()),
                             std::filesystem::directory_iterator());
    };
    CKRRegistryValue value("A", "B", "Toolkit Directory", CKRRegistryValue::ROOT_LOCAL_MACHINE);
    // A failed sync or rename makes WriteValue return false and leaves the old content and no
    // extra entry.
    for (const FaultyDisk::Kind eKind : {FaultyDisk::SYNC, FaultyDisk::RENAME})
    {
        FaultyDisk disk;
        disk.FailNth(eKind, 1, EIO);
        EXPECT_FALSE(value.WriteValue("new"));
        EXPECT_EQ(TempDir::ReadFile(pathMachine), strOld);
        EXPECT_EQ(Entries(), 1);
    }
    // Each run restores the old file before writing. Afterwards the content must be new if the
    // write returned true and old if it failed without a crash. After a crash, either whole
    // version is accepted, and exactly one entry must remain every time.
    const int nRuns = CrashAtEveryStep(
        [&] { m_dir.WriteFile(strFile, strOld); }, [&] { return value.WriteValue("new"); },
        [&](bool bWritten, bool bCrashed) {
            const std::string strLeft = TempDir::ReadFile(pathMachine);
            EXPECT_TRUE(strLeft == (bWritten ? strNew : strOld) || (bCrashed && strLeft == strNew)) << strLeft;
            EXPECT_EQ(Entries(), 1);
        });
    EXPECT_GT(nRuns, 4);
}
