// Launching the two programs; each launch leaves a thread that waits for its child.

#include "quillmoor/services/CQuillmoorToolkit.h"

#include "ToolkitTestFolders.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class CQuillmoorToolkitLaunchTest : public ToolkitTestFolders
{
protected:
    // A stand-in program that reports, in a file beside it: its pid, its session, whether the
    // descriptor nProbeFd is open in it, its argument count and its arguments, one per line.
    fs::path WriteStandIn(const std::string& strFileName, int nProbeFd)
    {
        return WriteReportingStandIn(strFileName, "read -r pid comm state ppid pgrp session rest < /proc/$$/stat\n"
                                                  "{ echo \"$$\"; echo \"$session\"; [ -e /proc/$$/fd/" +
                                                      std::to_string(nProbeFd) +
                                                      " ] && echo open || echo closed; echo \"$#\"; "
                                                      "for a in \"$@\"; do echo \"$a\"; done; }");
    }
    // A stand-in program that reports the signals it was started with blocked and ignored: the
    // masks of the status lines "SigBlk:" and "SigIgn:", one per line. Read by a child of bash,
    // which hands on what it was given; dash would clear its mask first.
    fs::path WriteSignalStandIn(const std::string& strFileName)
    {
        return WriteReportingStandIn(strFileName, "sed -n 's/^Sig\\(Blk\\|Ign\\):\\t//p' /proc/self/status",
                                     "/bin/bash");
    }
    // A stand-in program whose shell commands write its report, which appears whole beside it.
    fs::path WriteReportingStandIn(const std::string& strFileName, const std::string& strCommands,
                                   const std::string& strShell = "/bin/sh")
    {
        const fs::path pathReport = m_pathProgram / (strFileName + ".report");
        const std::string strScript = "#!" + strShell + "\n" + strCommands + " > '" + pathReport.string() + ".tmp'\n" +
                                      "mv '" + pathReport.string() + ".tmp' '" + pathReport.string() + "'\n";
        const fs::path pathProgram = m_dir.WriteFile("program folder/" + strFileName, strScript);
        fs::permissions(pathProgram, fs::perms::owner_all);
        return pathReport;
    }

    // The report's lines once the stand-in has written it.
    static std::vector<std::string> ReadReport(const fs::path& pathReport)
    {
        EXPECT_TRUE(WaitFor([&] { return fs::exists(pathReport); }));
        std::istringstream lines(TempDir::ReadFile(pathReport));
        std::vector<std::string> vecLines;
        for (std::string strLine; std::getline(lines, strLine);)
            vecLines.push_back(strLine);
        return vecLines;
    }

    // True once the child is gone for good: exited and reaped, not left a zombie.
    static bool IsReaped(const std::string& strPid)
    {
        return WaitFor([&] { return !fs::exists("/proc/" + strPid); });
    }

    LogCapture m_capture;
};

// A descriptor opened without close-on-exec, as a careless host might hold one.
class CInheritableFd
{
public:
    CInheritableFd() : m_nFd(::open("/dev/null", O_RDONLY)) {}
    ~CInheritableFd() { ::close(m_nFd); }
    int Get() const { return m_nFd; }

private:
    int m_nFd;
};

// The signals a program may use, as a mask of /proc status (signal n is bit n - 1). Those from 32
// up to SIGRTMIN belong to the C library, whose posix_spawn leaves them ignored in every child.
std::uint64_t ApplicationSignals()
{
    std::uint64_t uMask = 0;
    for (int nSignal = 1; nSignal <= SIGRTMAX; ++nSignal)
        if (nSignal < 32 || nSignal >= SIGRTMIN)
            uMask |= std::uint64_t {1} << (nSignal - 1);
    return uMask;
}

} // namespace

TEST_F(CQuillmoorToolkitLaunchTest, GameClientGetsItsPortAsTheOneArgument)
{
    CInheritableFd fd;
    const fs::path pathReport = WriteStandIn("quillmoor_game_client", fd.Get());
    ASSERT_TRUE(CQuillmoorToolkit::LaunchQuillmoorGame(21900));
    EXPECT_TRUE(m_capture.Has("Launching Quillmoor Game '" + (m_pathProgram / "quillmoor_game_client").string() + "'"));
    const std::vector<std::string> vecReport = ReadReport(pathReport);
    ASSERT_EQ(vecReport.size(), 5u);
    EXPECT_EQ(vecReport[2], "closed");
    EXPECT_EQ(vecReport[3], "1");
    EXPECT_EQ(vecReport[4], "21900");
    EXPECT_NE(vecReport[1], vecReport[0]); // stays in the caller's session
    EXPECT_TRUE(IsReaped(vecReport[0]));
}

TEST_F(CQuillmoorToolkitLaunchTest, LibrarianStartsWithoutArgumentsInItsOwnSession)
{
    CInheritableFd fd;
    const fs::path pathReport = WriteStandIn("quillmoor_content_librarian", fd.Get());
    ASSERT_TRUE(CQuillmoorToolkit::LaunchContentLibrarian());
    EXPECT_TRUE(m_capture.Has("Launching librarian '" + (m_pathProgram / "quillmoor_content_librarian").string() + "'"));
    const std::vector<std::string> vecReport = ReadReport(pathReport);
    ASSERT_EQ(vecReport.size(), 4u);
    EXPECT_EQ(vecReport[1], vecReport[0]); // session leader
    EXPECT_EQ(vecReport[2], "closed");
    EXPECT_EQ(vecReport[3], "0");
    EXPECT_TRUE(IsReaped(vecReport[0]));
}

TEST_F(CQuillmoorToolkitLaunchTest, FailedLaunchesAreReported)
{
    // Missing programs.
    EXPECT_FALSE(CQuillmoorToolkit::LaunchContentLibrarian());
    EXPECT_TRUE(m_capture.Has("Call GetContentLibrarianExePath(strLibrarianPath) failed"));
    EXPECT_FALSE(CQuillmoorToolkit::LaunchQuillmoorGame(21900));

    // Present but not executable, even for root.
    for (const char* szName : {"quillmoor_content_librarian", "quillmoor_game_client"})
    {
        const fs::path pathProgram = m_dir.WriteFile(std::string("program folder/") + szName, "#!/bin/sh\n");
        fs::permissions(pathProgram, fs::perms::owner_read | fs::perms::owner_write);
    }
    m_capture.Clear();
    EXPECT_FALSE(CQuillmoorToolkit::LaunchContentLibrarian());
    EXPECT_TRUE(m_capture.Has("Librarian path: '" + (m_pathProgram / "quillmoor_content_librarian").string() + "'"));
    EXPECT_FALSE(CQuillmoorToolkit::LaunchQuillmoorGame(21900));
    EXPECT_TRUE(m_capture.Has("Quillmoor Game path: '" + (m_pathProgram / "quillmoor_game_client").string() + "'"));
    int nErrorLines = 0;
    for (const CapturedLogLine& line : m_capture.Lines())
        if (line.strText == "Error Code: " + std::to_string(EACCES))
        {
            ++nErrorLines;
            EXPECT_EQ(line.nLevel, 1);
        }
    EXPECT_EQ(nErrorLines, 2) << m_capture.Dump();
    EXPECT_TRUE(m_capture.HasSubstring("Call LaunchProgram(strGamePath, {strPort}, false, nErrorCode) failed"));
}

// A host whose threads block SIGTERM and which ignores SIGHUP: each program starts as from a
// shell, with no signal blocked and none ignored.
TEST_F(CQuillmoorToolkitLaunchTest, ProgramsStartWithNoSignalBlockedOrIgnored)
{
    struct HangUpIgnored
    {
        ~HangUpIgnored() { ::signal(SIGHUP, m_pfnOld); }
        sighandler_t m_pfnOld = ::signal(SIGHUP, SIG_IGN);
    } hangUpIgnored;
    struct Case
    {
        const char* szProgram;
        bool (*pfnLaunch)();
    };
    const Case aCases[] = {
        {"quillmoor_content_librarian", [] { return CQuillmoorToolkit::LaunchContentLibrarian(); }},
        {"quillmoor_game_client", [] { return CQuillmoorToolkit::LaunchQuillmoorGame(21900); }},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szProgram);
        const fs::path pathReport = WriteSignalStandIn(rCase.szProgram);
        bool bLaunched = false;
        // A child takes the signal mask of the thread that launches it.
        std::thread([&] {
            sigset_t setTerm;
            ::sigemptyset(&setTerm);
            ::sigaddset(&setTerm, SIGTERM);
            ::pthread_sigmask(SIG_BLOCK, &setTerm, nullptr);
            bLaunched = rCase.pfnLaunch();
        }).join();
        ASSERT_TRUE(bLaunched);
        const std::vector<std::string> vecReport = ReadReport(pathReport);
        ASSERT_EQ(vecReport.size(), 2u);
        EXPECT_EQ(std::stoull(vecReport[0], nullptr, 16) & ApplicationSignals(), 0u) << "blocked: " << vecReport[0];
        EXPECT_EQ(std::stoull(vecReport[1], nullptr, 16) & ApplicationSignals(), 0u) << "ignored: " << vecReport[1];
    }
}
