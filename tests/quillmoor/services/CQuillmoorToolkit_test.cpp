/*
 * Covers where the toolkit finds its files: two programs, the toolkit folder, the running
 * program's folder and the CA file. The fixture supplies temporary program, toolkit and user
 * folders and captures log lines, so the tests can check both the returned path and the lookups
 * that were logged. Each program-lookup case is one table row, so both programs run through the
 * same steps. The system content locator lives for the whole process, so its cases run inside
 * EXPECT_EXIT children and leave the test process untouched.
 */
#include "quillmoor/services/CQuillmoorToolkit.h"

#include "krcommon/kr_fs.h"
#include "ToolkitTestFolders.h"
#include "support/LogCapture.h"
#include "quillmoor/documents/CProcessSettings.h"

#include <sys/stat.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Adds log capture to the shared temporary folders, so every test can inspect what the toolkit
// logged.
class CQuillmoorToolkitTest : public ToolkitTestFolders
{
protected:
    LogCapture m_capture;

    int CountLinesStartingWith(const std::string& strStart) const
    {
        int nCount = 0;
        // rfind with start position 0 can only match at index 0, so it tests for a prefix; the
        // bool adds 1 or 0 to the count.
        for (const std::string& strText : m_capture.Texts())
            nCount += strText.rfind(strStart, 0) == 0;
        return nCount;
    }
};

// One row per program: its file name, the lookup function, the log prefix written for each probed
// path, and the level-1 text written when nothing is found.
struct ProgramCase
{
    const char* szFileName;
    bool (*pfnGetPath)(CKRString&);
    const char* szLookingFor;
    const char* szNotFound;
};

const ProgramCase PROGRAMS[] = {
    {"quillmoor_content_librarian", &CQuillmoorToolkit::GetContentLibrarianExePath,
     "Looking for content librarian at: ",
     "Failed to find the content librarian executable in either the executable directory or the toolkit directory."},
    {"quillmoor_game_client", &CQuillmoorToolkit::GetQuillmoorGameExePath, "Looking for Quillmoor Game executable at: ",
     "Failed to find the Quillmoor Game executable in either the executable directory or the toolkit directory."},
};

} // namespace

TEST_F(CQuillmoorToolkitTest, ProgramsAreFoundBesideTheProgramThenInTheToolkit)
{
    const fs::path pathToolkit = m_dir / "toolkit";
    for (const ProgramCase& program : PROGRAMS)
    {
        SCOPED_TRACE(program.szFileName);
        // Nowhere, and no toolkit folder set: one lookup, then the level-1 text.
        m_capture.Clear();
        CKRString strPath = "unchanged";
        EXPECT_FALSE(program.pfnGetPath(strPath));
        // With no toolkit folder set, only the running program's folder is probed, so exactly one
        // lookup line appears.
        EXPECT_EQ(CountLinesStartingWith(program.szLookingFor), 1);
        const CapturedLogLine* pLine = m_capture.Find(program.szNotFound);
        ASSERT_NE(pLine, nullptr) << m_capture.Dump();
        EXPECT_EQ(pLine->nLevel, 1);

        // Only in the toolkit folder.
        SetToolkitDir(pathToolkit);
        // The file exists only in the toolkit folder; both paths are logged as probed, and the
        // toolkit copy is returned.
        m_dir.WriteFile(std::string("toolkit/") + program.szFileName, "");
        m_capture.Clear();
        ASSERT_TRUE(program.pfnGetPath(strPath));
        EXPECT_EQ(strPath.ToStdString(), (pathToolkit / program.szFileName).string());
        EXPECT_TRUE(m_capture.Has(program.szLookingFor + (m_pathProgram / program.szFileName).string()));
        EXPECT_TRUE(m_capture.Has(program.szLookingFor + (pathToolkit / program.szFileName).string()));

        // In both: beside the running program wins.
        m_dir.WriteFile(std::string("program folder/") + program.szFileName, "");
        // Now both copies exist, and the file beside the running program wins.
        ASSERT_TRUE(program.pfnGetPath(strPath));
        EXPECT_EQ(strPath.ToStdString(), (m_pathProgram / program.szFileName).string());
        // Removing the user folder drops the toolkit folder setting, so the next row again starts
        // with no toolkit folder, as its first check requires.
        fs::remove_all(m_dir / "user");
    }
}

TEST_F(CQuillmoorToolkitTest, ToolkitDirComesFromTheRegistry)
{
    CKRString strDir;
    // With no registry value yet, the read fails and the failed call is logged.
    EXPECT_FALSE(CQuillmoorToolkit::GetQuillmoorToolkitDir(strDir));
    EXPECT_TRUE(m_capture.Has("Call objToolkitDirRegValue.ReadValue(rStrToolkitDirPath) failed"));
    SetToolkitDir("/opt/quill moor");
    ASSERT_TRUE(CQuillmoorToolkit::GetQuillmoorToolkitDir(strDir));
    EXPECT_EQ(strDir, "/opt/quill moor");
}

TEST_F(CQuillmoorToolkitTest, ExecutableDirIsTheRunningProgramsFolder)
{
    // An empty program folder clears the override, so the result must match the real executable's
    // folder from /proc/self/exe.
    CProcessSettings::SetProgramFolder(CKRString());
    CKRString strDir;
    ASSERT_TRUE(CQuillmoorToolkit::GetExecutableDir(strDir));
    EXPECT_EQ(strDir.ToStdString(), fs::read_symlink("/proc/self/exe").parent_path().string());
}

TEST_F(CQuillmoorToolkitTest, CAFileInTheGivenContentFolderThenBesideTheProgram)
{
    const fs::path pathContent = m_dir / "content";
    const fs::path pathGiven = m_dir.WriteFile("content/ca-cert.pem", "pem");
    const fs::path pathBeside = m_dir.WriteFile("program folder/ca-cert.pem", "pem");
    CKRString strPath;
    ASSERT_TRUE(CQuillmoorToolkit::GetCAFilePath(strPath, fs_path_text(pathContent)));
    EXPECT_EQ(strPath.ToStdString(), pathGiven.string());
    EXPECT_TRUE(m_capture.Has("Found CA file at: " + pathGiven.string()));

    // Only a regular file counts: a folder of that name is passed over.
    fs::remove(pathGiven);
    // A folder with the CA file's name replaces the file in the content folder, so the lookup
    // falls back to the copy beside the program.
    fs::create_directories(pathGiven);
    ASSERT_TRUE(CQuillmoorToolkit::GetCAFilePath(strPath, fs_path_text(pathContent)));
    EXPECT_EQ(strPath.ToStdString(), pathBeside.string());
    EXPECT_TRUE(m_capture.Has("Looking for CA file at: " + pathBeside.string()));

    // A FIFO is passed over too, without waiting for a writer.
    fs::remove(pathBeside);
    ASSERT_EQ(::mkfifo(pathBeside.c_str(), 0600), 0);
    m_capture.Clear();
    // The content entry is a folder and the program-folder entry is a FIFO, so nothing qualifies,
    // and the FIFO is named in the log.
    EXPECT_FALSE(CQuillmoorToolkit::GetCAFilePath(strPath, fs_path_text(pathContent)));
    EXPECT_TRUE(m_capture.Has("CA file '" + pathBeside.string() + "' is not a regular file.")) << m_capture.Dump();

    fs::remove(pathBeside);
    fs::create_directories(pathBeside);
    m_capture.Clear();
    EXPECT_FALSE(CQuillmoorToolkit::GetCAFilePath(strPath, fs_path_text(pathContent)));
    const CapturedLogLine* pLine =
        m_capture.Find("Failed to find a CA file in either the content directory or the executable directory.");
    ASSERT_NE(pLine, nullptr) << m_capture.Dump();
    // The final "not found" text is logged at level 1.
    EXPECT_EQ(pLine->nLevel, 1);

    // A content folder that does not exist makes AddContentDirectory fail, so the call fails
    // without searching.
    EXPECT_FALSE(CQuillmoorToolkit::GetCAFilePath(strPath, CKRString((m_dir / "missing").string())));
    EXPECT_TRUE(m_capture.Has("Call locator.AddContentDirectory(strContentDir) failed"));
}

TEST_F(CQuillmoorToolkitTest, SystemLocatorComesFromTheRegistryOnce)
{
    // The system locator lives for the process, so each case runs in a child process.
    const fs::path pathContent = m_dir / "content";
    fs::create_directories(pathContent);
    // The registry file gives the content folder through its "Content Directory" value.
    m_dir.WriteFile("user/Tarvo Keld Software/Quillmoor/registry", "Content Directory=" + pathContent.string() + "\n");
    const fs::path pathCA = m_dir.WriteFile("content/ca-cert.pem", "pem");
    // The child deletes the registry after the first call; the second call still reports the same
    // single folder, which shows the value was read once and kept. std::_Exit skips static
    // destructors, so only the exit code carries the result.
    EXPECT_EXIT(
        {
            const CContentLocator& locator = CQuillmoorToolkit::GetSystemContentLocator();
            fs::remove_all(m_dir / "user"); // not read again
            CKRString strPath;
            const bool bGood = locator.GetContentDirectories() == std::vector<CKRString> {fs_path_text(pathContent)} &&
                               CQuillmoorToolkit::GetSystemContentLocator().GetContentDirectories().size() == 1 &&
                               CQuillmoorToolkit::GetCAFilePath(strPath) && strPath.ToStdString() == pathCA.string();
            std::_Exit(bGood ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    // Without the value the locator stays empty and the CA file is looked for beside the program only.
    fs::remove_all(m_dir / "user");
    // With no registry value, the locator stays empty, and only this copy beside the program can
    // be found.
    m_dir.WriteFile("program folder/ca-cert.pem", "pem");
    EXPECT_EXIT(
        {
            CKRString strPath;
            const bool bGood = CQuillmoorToolkit::GetSystemContentLocator().GetContentDirectories().empty() &&
                               CQuillmoorToolkit::GetCAFilePath(strPath) &&
                               strPath.ToStdString() == (m_pathProgram / "ca-cert.pem").string();
            std::_Exit(bGood ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
