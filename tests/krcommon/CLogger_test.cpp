/*
 * Tests the logging pipeline: the column layout of CLogFormat_Std, the level check at the KR_LOG
 * call site, the single CLogger instance, channel filters on CLogOutput, the standard-stream
 * outputs, the fatal-error file and CLogOutput_File. A message goes from KR_LOG through the logger
 * to each installed output, whose format turns channel, elapsed time, level, function, file, line
 * and text into one line. LogCapture records what reaches the logger, and StreamCapture reads what
 * outputs write to stdout or stderr. CLogOutput_Std installs are counted, so each test balances
 * its Install and Uninstall calls and leaves no output behind for later tests.
 */
#include "krcommon/CLogFormat_Std.h"
#include "krcommon/CLogOutput_File.h"
#include "krcommon/CLogOutput_Std.h"
#include "krcommon/CLoggerImpl.h"
#include "krcommon/LogChannels.h"
#include "krcommon/platform/KnownFolders.h"

#include "support/LogCapture.h"
#include "support/StreamCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <unistd.h>

using namespace std::chrono;

namespace {

// Level 7 is the channel's cutoff: messages at 7 or lower pass the call-site check and 8 is
// skipped, as the KRLog test shows.
CLogChannel TEST_CHANNEL("Test Channel", 7);

// Builds the elapsed time shown in the stamp column; Elapsed(100, 2, 3, 4) prints as
// 100:02:03.004, because hours are not capped at two digits.
LogElapsed Elapsed(int nHours, int nMinutes, int nSeconds, int nMillis)
{
    return hours(nHours) + minutes(nMinutes) + seconds(nSeconds) + milliseconds(nMillis);
}

} // namespace

TEST(CLogFormat_Std, LevelColumnNamesAndCuts)
{
    struct Case
    {
        int nLevel;
        const char* szColumn;
    };
    // The level column is ten characters: a name chosen by level range (0 FAIL, 3 ERROR, 4 to 6
    // WARN, 14 INFO, 15 and up DEBUG in these cases), then the level in parentheses, padded with
    // blanks or cut at ten. So 150 loses its closing parenthesis, and a negative level gets
    // question marks.
    const Case aCases[] = {
        {-1, "\?\?\?\?(-1)  "}, {0, "FAIL(0)   "},   {3, "ERROR(3)  "},  {4, "WARN(4)   "},
        {6, "WARN(6)   "},  {14, "INFO(14)  "}, {15, "DEBUG(15) "}, {150, "DEBUG(150 "},
    };
    // The second width is the file column; 0 leaves it out, as the two layouts below compare.
    CLogFormat_Std format(10, 0, 0, 0, false);
    for (const Case& c : aCases)
    {
        // With blank file and function texts, the stamp 00:00:00.000 takes 12 characters and the
        // blank one more, so the level column spans offsets 13 to 22 and the text starts at 23.
        const CKRString strLine = format.FormatLogMessage(TEST_CHANNEL, Elapsed(0, 0, 0, 0), c.nLevel, "", "", 1, "t");
        // stamp, blank, level column, text, line feed
        EXPECT_EQ(strLine.substr(13, 10), CKRString(c.szColumn)) << c.nLevel;
        EXPECT_EQ(strLine.substr(23), CKRString("t\n")) << c.nLevel;
    }
}

TEST(CLogFormat_Std, ExactLineLayouts)
{
    CLogFormat_Std stdFormat(10, 0, 6, 50, false);
    EXPECT_EQ(stdFormat.FormatLogMessage(TEST_CHANNEL, Elapsed(100, 2, 3, 4), 7, "CMemPool::Alloc", "CMemPool.cpp", 42,
                                         "hello"),
              CKRString("100:02:03.004 INFO(7)     42 CMemPool::Alloc                                   hello\n"));

    CLogFormat_Std fileFormat(10, 40, 6, 53, false);
    // A nonzero file width adds the padded file name before the line number; this line logs at
    // level 0, which the column shows as FAIL.
    EXPECT_EQ(fileFormat.FormatLogMessage(TEST_CHANNEL, Elapsed(0, 3, 17, 42), 0, "F", "a.cpp", 7, "x"),
              CKRString("00:03:17.042 FAIL(0)   a.cpp                                      7 F" +
                        std::string(50 - 1, ' ') + "   x\n"));

    // Absent file and function texts leave their columns out; narrow widths drop columns.
    CLogFormat_Std narrow(1, 2, 1, 3, false);
    // Widths this small leave out the level, file, line and function columns entirely, so only the
    // stamp and the text remain.
    EXPECT_EQ(narrow.FormatLogMessage(TEST_CHANNEL, Elapsed(0, 0, 0, 0), 7, "F", "a.cpp", 7, "x"),
              CKRString("00:00:00.000 x\n"));
}

TEST(CLogFormat_Std, LongTextKeepsItsLineEnd)
{
    CLogFormat_Std format(10, 0, 6, 50, false);
    const std::string strText(2047, 'y');
    // 2047 bytes is the message cap; the test checks the line feed still follows the full text
    // after formatting.
    const CKRString strLine = format.FormatLogMessage(TEST_CHANNEL, Elapsed(0, 0, 0, 0), 7, "F", "", 1, strText.c_str());
    EXPECT_EQ(strLine.back(), '\n');
    EXPECT_NE(strLine.find(strText), CKRString::npos);
}

TEST(KRLog, CallSiteSkipsMessagesAboveTheChannelLevel)
{
    LogCapture capture;
    int nFormatted = 0;
    // Level 8 is above the channel's 7, so the arguments are never evaluated and nFormatted stays
    // 0; the check runs before any formatting.
    KR_LOG(TEST_CHANNEL, 8, "%d", ++nFormatted);
    EXPECT_EQ(nFormatted, 0);
    KR_LOG(TEST_CHANNEL, 7, "%d", ++nFormatted);
    EXPECT_EQ(nFormatted, 1);
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].strChannel, "Test Channel");
    EXPECT_EQ(lines[0].nLevel, 7);
    // The function field holds the qualified name of the body gtest generates for this test, and
    // the file field holds only the base name.
    EXPECT_EQ(lines[0].strFunction, "KRLog_CallSiteSkipsMessagesAboveTheChannelLevel_Test::TestBody");
    EXPECT_EQ(lines[0].strFile, "CLogger_test.cpp");
    EXPECT_EQ(lines[0].strText, "1");
}

TEST(KRLog, MessagesAreCutAt2047Bytes)
{
    LogCapture capture;
    const std::string strLong(3000, 'z');
    KR_LOG(TEST_CHANNEL, 1, "%s", strLong.c_str());
    ASSERT_EQ(capture.Lines().size(), 1u);
    // 3000 bytes in, 2047 stored: logged messages are cut like FormatString output.
    EXPECT_EQ(capture.Lines()[0].strText.size(), 2047u);
}

TEST(KRLog, ExtensionLinesBypassTheLevelTest)
{
    LogCapture capture;
    // Level 40 is logged although no channel level is that high, and the text is not used as a
    // format, so %s stays literal.
    LogExtensionMessage(40, "ext_func", "ext.c", 3, "from the game %s");
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].strChannel, "Quillmoor Extension");
    EXPECT_EQ(lines[0].nLevel, 40);
    EXPECT_EQ(lines[0].strText, "from the game %s");
}

TEST(CLogger, SecondLoggerComplainsAndLeavesTheFirst)
{
    CLogger* pFirst = CLogger::GetInstance();
    ASSERT_NE(pFirst, nullptr);
    LogCapture capture;
    {
        // Constructing a second CLoggerImpl logs a complaint and leaves GetInstance on the first;
        // destroying the second does not clear it.
        CLoggerImpl second;
        EXPECT_EQ(CLogger::GetInstance(), pFirst);
    }
    EXPECT_EQ(CLogger::GetInstance(), pFirst);
    const CapturedLogLine* pLine = capture.Find("A CLogger instance already exists.");
    ASSERT_NE(pLine, nullptr);
    // The complaint carries no channel name and is logged at level 7.
    EXPECT_EQ(pLine->strChannel, "");
    EXPECT_EQ(pLine->nLevel, 7);
}

TEST(CLogOutput, ChannelFilter)
{
    CLogChannel other("Other", 7);
    struct Probe : CLogOutput
    {
        void WriteString(const CKRString&) override {}
    };
    Probe plain;
    EXPECT_TRUE(plain.IsChannelEnabled(TEST_CHANNEL));

    Probe denying;
    denying.DenyChannel(TEST_CHANNEL);
    EXPECT_FALSE(denying.IsChannelEnabled(TEST_CHANNEL));
    EXPECT_TRUE(denying.IsChannelEnabled(other));

    // Once a channel is allowed, that allow wins over a later deny on it, and channels never
    // allowed are off.
    Probe allowing;
    allowing.AllowChannel(TEST_CHANNEL);
    allowing.DenyChannel(TEST_CHANNEL);
    EXPECT_TRUE(allowing.IsChannelEnabled(TEST_CHANNEL));
    EXPECT_FALSE(allowing.IsChannelEnabled(other));
}

TEST(CLogOutput, WithoutFormatWritesFileLineFunctionText)
{
    struct Probe : CLogOutput
    {
        void WriteString(const CKRString& strLine) override { m_strLast = strLine.ToStdString(); }
        std::string m_strLast;
    };
    Probe probe;
    // With no format set, the output writes file(line): function text, with no stamp or level.
    probe.Output(TEST_CHANNEL, LogElapsed(0), 7, "CFoo::Bar", "foo.cpp", 12, "text");
    EXPECT_EQ(probe.m_strLast, "foo.cpp(12): CFoo::Bar text");
}

TEST(CLogOutput_Std, InstallCountsAndDebuggerOutput)
{
    // Two installs and one uninstall leave the count at 1 with the instance alive; the instance
    // goes away only when a later uninstall brings the count to zero.
    CLogOutput_Std::Install();
    CLogOutput_Std::Install();
    CLogOutput_Std::Uninstall();
    ASSERT_TRUE(CLogOutput_Std::GetInstance());
    EXPECT_EQ(CLogOutput_Std::GetInstance()->GetInstallCount(), 1);

    StreamCapture err(STDERR_FILENO);
    KR_LOG(TEST_CHANNEL, 7, "to the debugger");
    // The same call through UNNAMED_CHANNEL never reaches this output.
    KR_LOG(UNNAMED_CHANNEL, 7, "never to the debugger");
    const std::string strErr = err.Finish();
    // This output uses the standard format, so the level column appears in stderr.
    EXPECT_NE(strErr.find(" INFO(7)   "), std::string::npos);
    EXPECT_NE(strErr.find("to the debugger\n"), std::string::npos);
    EXPECT_EQ(strErr.find("never"), std::string::npos);

    CLogOutput_Std::Uninstall();
    EXPECT_FALSE(CLogOutput_Std::GetInstance());
    StreamCapture errAfter(STDERR_FILENO);
    KR_LOG(TEST_CHANNEL, 7, "detached");
    // After the last uninstall nothing reaches stderr.
    EXPECT_EQ(errAfter.Finish(), "");
}

TEST(CLogOutput_Std, StdOutEcho)
{
    StreamCapture out(STDOUT_FILENO);
    StreamCapture err(STDERR_FILENO);
    // InstallStdOut echoes each line to both stdout and stderr; one UninstallStdOut leaves no
    // instance.
    CLogOutput_Std::InstallStdOut(10, 0, 6, 50, false);
    KR_LOG(TEST_CHANNEL, 7, "echoed");
    CLogOutput_Std::UninstallStdOut();
    EXPECT_FALSE(CLogOutput_Std::GetInstance());
    EXPECT_NE(err.Finish().find("echoed\n"), std::string::npos);
    EXPECT_NE(out.Finish().find("echoed\n"), std::string::npos);
}

TEST(CLogOutput_Std, StdOutEchoWithoutArgumentsUsesThePluginColumns)
{
    // The same call site under both installs; the lines differ only in their time stamps.
    const auto LogOnce = [](void (*pfInstall)()) {
        StreamCapture out(STDOUT_FILENO);
        StreamCapture err(STDERR_FILENO);
        pfInstall();
        KR_LOG(TEST_CHANNEL, 7, "echoed in columns");
        CLogOutput_Std::UninstallStdOut();
        const std::string strErr = err.Finish();
        EXPECT_EQ(out.Finish(), strErr);
        return strErr;
    };
    // The no-argument install must lay out columns like (10, 0, 6, 50, false); the skipped 13
    // characters are the stamp and its blank, the only part that differs between runs.
    const std::string strPlugin = LogOnce([] { CLogOutput_Std::InstallStdOut(); });
    const std::string strExplicit = LogOnce([] { CLogOutput_Std::InstallStdOut(10, 0, 6, 50, false); });
    EXPECT_FALSE(CLogOutput_Std::GetInstance());
    ASSERT_GT(strPlugin.size(), 13u);
    EXPECT_EQ(strPlugin.substr(13), strExplicit.substr(13));
    EXPECT_EQ(strPlugin.find("CLogger_test.cpp"), std::string::npos); // no file column
    EXPECT_NE(strPlugin.find("echoed in columns\n"), std::string::npos);
}

TEST(FatalErrorLog, FailMessagesAppendToOneFileInTheMakersFolder)
{
    {
        StreamCapture err(STDERR_FILENO);
        // Level 0 lines are appended to a FatalErrors_*.log file under the roaming application
        // data folder; the level 1 line below is not.
        KR_LOG(TEST_CHANNEL, 0, "first fatal");
        KR_LOG(TEST_CHANNEL, 0, "second fatal");
        KR_LOG(TEST_CHANNEL, 1, "only an error");
    }
    krpath pathAppData;
    ASSERT_TRUE(GetRoamingAppDataFolder(pathAppData));
    const krpath pathDir = pathAppData / "Tarvo Keld Software";
    int nFiles = 0;
    std::string strContents;
    for (const auto& entry : std::filesystem::directory_iterator(pathDir))
    {
        const std::string strName = entry.path().filename().string();
        // rfind at position 0 serves as a prefix test; the size check guards the suffix compare.
        if (strName.rfind("FatalErrors_", 0) == 0 && strName.size() > 4 &&
            strName.compare(strName.size() - 4, 4, ".log") == 0)
        {
            ++nFiles;
            strContents = TempDir::ReadFile(entry.path());
        }
    }
    // Both fatal lines must land in a single file, not one file each.
    EXPECT_EQ(nFiles, 1);
    EXPECT_NE(strContents.find("first fatal\n"), std::string::npos);
    EXPECT_NE(strContents.find("second fatal\n"), std::string::npos);
    EXPECT_EQ(strContents.find("only an error"), std::string::npos);
    EXPECT_NE(strContents.find("CLogger_test.cpp"), std::string::npos); // the file column is on
}

TEST(FatalErrorLog, OutOfMemoryIsALineNotADialog)
{
    StreamCapture err(STDERR_FILENO);
    // Out of memory is reported as one line on stderr.
    LogOutOfMemory();
    EXPECT_NE(err.Finish().find("Fatal Error: Out of Memory\n"), std::string::npos);
}

TEST(CLogOutput_File, WritesWholeLinesAndIgnoresEmptyOnes)
{
    auto* pStream = new std::ostringstream();
    CLogOutput_File output(pStream);
    // An empty string writes nothing to the stream.
    output.WriteString(CKRString());
    output.WriteString(CKRString("one\n"));
    EXPECT_EQ(pStream->str(), "one\n");

    // With a null stream, WriteString does nothing and the call returns.
    CLogOutput_File noStream(nullptr);
    noStream.WriteString(CKRString("ignored\n"));
}
