/*
 * Tests the plugin's log output. startLogging reads a threshold from a level file under the
 * application-data folder named by XDG_CONFIG_HOME, each write goes to standard error as one line,
 * and stopLogging turns the output off. The fixture points that variable at a temporary folder for
 * each test and captures standard error around each step. It also stops logging after every test,
 * so the shared threshold does not carry over.
 */
#include "src/plugin/projects/QuillmoorPlayer/CPluginLogOutput.h"

#include "support/StreamCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Points the roaming application-data folder at a fresh folder for one test, and leaves the host's
// logging off afterwards.
class PluginLogOutputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The current value is kept so that TearDown can put it back.
        if (const char* szValue = std::getenv("XDG_CONFIG_HOME"))
            m_strSavedConfigHome = szValue;
        PointAppDataAt(m_dir / "config");
    }
    void TearDown() override
    {
        {
            // Captured so that the stop line does not reach the test's own output.
            StreamCapture err(STDERR_FILENO);
            m_objOutput.stopLogging();
        }
        ::setenv("XDG_CONFIG_HOME", m_strSavedConfigHome.c_str(), 1);
    }

    static void PointAppDataAt(const fs::path& path) { ::setenv("XDG_CONFIG_HOME", path.c_str(), 1); }
    // This is where startLogging looks for the level file, below the folder set by PointAppDataAt.
    fs::path LevelFilePath() const { return m_dir / "config/Tarvo Keld Software/FirebreathLogLevel.txt"; }
    void WriteLevelFile(const std::string& strContents) const
    {
        m_dir.WriteFile("config/Tarvo Keld Software/FirebreathLogLevel.txt", strContents);
    }
    // Starts logging and returns what went to the debugger output meanwhile.
    std::string Start()
    {
        StreamCapture err(STDERR_FILENO);
        m_objOutput.startLogging();
        return err.Finish();
    }
    // Writes one line of each level and returns what reached the debugger output.
    std::string WriteAllLevels()
    {
        StreamCapture err(STDERR_FILENO);
        m_objOutput.writeTrace("NPAPI", "trace", "np.cpp", 1, "f");
        m_objOutput.writeInfo("NPAPI", "info", "np.cpp", 2, "f");
        m_objOutput.writeWarn("NPAPI", "warn", "np.cpp", 3, "f");
        return err.Finish();
    }

    TempDir m_dir;
    CPluginLogOutput m_objOutput;
    std::string m_strSavedConfigHome;
};

// Each line holds the level name with its number, the channel, the file with its line, the
// function and then the message, ended by CR LF. Trace, info and warn carry the numbers 0, 1 and
// 4.
const char* const kTrace = "TRACE(0) NPAPI np.cpp(1) f : trace\r\n";
const char* const kInfo = "INFO(1) NPAPI np.cpp(2) f : info\r\n";
const char* const kWarn = "WARN(4) NPAPI np.cpp(3) f : warn\r\n";

} // namespace

TEST_F(PluginLogOutputTest, TheLevelFileSetsWhichLevelsAreWritten)
{
    struct Case
    {
        const char* szLevelFile;
        std::string strWritten;
    };
    // A level is written when its number is at least the threshold. A threshold of 1 drops trace,
    // 2 and 4 leave only warn, and 5 or more write nothing.
    const Case aCases[] = {
        {"-5", std::string(kTrace) + kInfo + kWarn},
        {"0", std::string(kTrace) + kInfo + kWarn},
        {"1", std::string(kInfo) + kWarn},
        {"2", kWarn},
        {"4\r\n", kWarn},
        {"5", ""},
        {"100", ""},
    };
    for (const Case& c : aCases)
    {
        WriteLevelFile(c.szLevelFile);
        // Starting with a level file present writes nothing of its own.
        EXPECT_EQ(Start(), "") << c.szLevelFile;
        EXPECT_EQ(WriteAllLevels(), c.strWritten) << c.szLevelFile;
    }
}

TEST_F(PluginLogOutputTest, TheThresholdIsTheLeadingNumberOfTheFirstLineCutAfter19Characters)
{
    struct Case
    {
        std::string strLevelFile;
        int nThreshold;
    };
    // The threshold is the number at the start of the first line, after leading blanks, with one
    // optional sign directly before the digits; anything else gives 0. Only 19 characters are
    // read, so a last digit in the twentieth place is lost. Values beyond the int range are
    // clamped.
    const Case aCases[] = {
        {"  2abc", 2},
        {"\t+3 levels", 3},
        {"-7", -7},
        {"abc", 0},
        {"", 0},
        {"- 4", 0},
        {"\n4", 0}, // the first line is empty
        {"   \r\n4", 0},
        {"0000000000000000004", 4},   // 19 characters
        {"00000000000000000004", 0},  // the 20th is not read
        {std::string(18, ' ') + "6", 6},
        {std::string(19, ' ') + "6", 0},
        {"99999999999999999", INT_MAX},
        {"-99999999999999999", INT_MIN},
        {std::string("1\0" "5", 3), 1},
        {"\xff\xfe\x01\x02", 0},
    };
    for (const Case& c : aCases)
    {
        WriteLevelFile(c.strLevelFile);
        EXPECT_EQ(Start(), "");
        EXPECT_EQ(CPluginLogOutput::GetThreshold(), c.nThreshold) << '"' << c.strLevelFile << '"';
    }
}

TEST_F(PluginLogOutputTest, AHugeLevelFileIsReadOnlyAsFarAsItsFirstCharacters)
{
    // Eight mebibytes follow the first line; starting must still read only the start and find 1.
    std::string strContents = "1\n";
    strContents.append(8u << 20, '7');
    WriteLevelFile(strContents);
    EXPECT_EQ(Start(), "");
    EXPECT_EQ(CPluginLogOutput::GetThreshold(), 1);
}

TEST_F(PluginLogOutputTest, WithoutALevelFileLoggingIsOffWithOneLineNamingThePath)
{
    WriteLevelFile("0");
    EXPECT_EQ(Start(), "");
    // Removed after a successful start, so the next start finds no file.
    fs::remove(LevelFilePath());

    // The single line written when the file is missing, naming the full path that was looked for.
    const std::string strExpected =
        "INFO(1): Firebreath logging disabled. " + LevelFilePath().string() + " not found\r\n";
    EXPECT_EQ(Start(), strExpected);
    EXPECT_EQ(CPluginLogOutput::GetThreshold(), CPluginLogOutput::THRESHOLD_OFF);
    EXPECT_EQ(WriteAllLevels(), "");

    // A folder in the file's place cannot be read as one.
    fs::create_directories(LevelFilePath());
    EXPECT_EQ(Start(), strExpected);
    EXPECT_EQ(CPluginLogOutput::GetThreshold(), CPluginLogOutput::THRESHOLD_OFF);
}

TEST_F(PluginLogOutputTest, AMissingApplicationDataFolderIsMadeBeforeTheFileIsLookedFor)
{
    // A folder that does not exist yet; startLogging creates it and then still finds no level
    // file.
    PointAppDataAt(m_dir / "config/new");
    const std::string strOutput = Start();
    EXPECT_TRUE(fs::is_directory(m_dir / "config/new"));
    EXPECT_NE(strOutput.find("FirebreathLogLevel.txt not found\r\n"), std::string::npos) << strOutput;
}

TEST_F(PluginLogOutputTest, WithoutAnApplicationDataFolderLoggingIsOffSilently)
{
    WriteLevelFile("0");
    EXPECT_EQ(Start(), "");
    ASSERT_EQ(CPluginLogOutput::GetThreshold(), 0);

    // A regular file where the folder should be.
    const fs::path pathFile = m_dir.WriteFile("not-a-folder", "x");
    // Without a usable folder, logging goes off without writing any line, unlike the missing-file
    // case.
    PointAppDataAt(pathFile);
    EXPECT_EQ(Start(), "");
    EXPECT_EQ(CPluginLogOutput::GetThreshold(), CPluginLogOutput::THRESHOLD_OFF);
    EXPECT_EQ(WriteAllLevels(), "");

    // A folder that cannot be made below that file.
    PointAppDataAt(pathFile / "config");
    EXPECT_EQ(Start(), "");
    EXPECT_EQ(CPluginLogOutput::GetThreshold(), CPluginLogOutput::THRESHOLD_OFF);
}

TEST_F(PluginLogOutputTest, StopLoggingWritesItsLineOnceAndOnlyWhenLoggingWasOn)
{
    // With 99, logging counts as on and stopping writes its line; with 100, stopping writes
    // nothing, so 100 behaves as logging off.
    WriteLevelFile("99");
    EXPECT_EQ(Start(), "");
    {
        StreamCapture err(STDERR_FILENO);
        m_objOutput.stopLogging();
        // The second stop finds logging already off and stays silent.
        m_objOutput.stopLogging();
        EXPECT_EQ(err.Finish(), "FB:Log::stopLogging() called\r\n");
    }
    EXPECT_EQ(CPluginLogOutput::GetThreshold(), CPluginLogOutput::THRESHOLD_OFF);

    WriteLevelFile("100");
    EXPECT_EQ(Start(), "");
    StreamCapture err(STDERR_FILENO);
    m_objOutput.stopLogging();
    EXPECT_EQ(err.Finish(), "");
}

TEST_F(PluginLogOutputTest, ALineLongerThanItsBufferIsCutAndStillEndsItsLine)
{
    WriteLevelFile("0");
    EXPECT_EQ(Start(), "");
    StreamCapture err(STDERR_FILENO);
    m_objOutput.writeInfo("NPAPI", "Initialization done", "np_init.cpp", 42, "NP_Initialize");
    // Null texts are written as empty fields, and the line keeps its layout.
    m_objOutput.writeWarn(nullptr, nullptr, nullptr, -1, nullptr);
    const std::string strLongMessage(5000, 'm');
    m_objOutput.writeTrace("NPAPI", strLongMessage.c_str(), "np_init.cpp", 7, "Stream");
    const std::string strOutput = err.Finish();

    const std::string strFirst = "INFO(1) NPAPI np_init.cpp(42) NP_Initialize : Initialization done\r\n";
    const std::string strSecond = "WARN(4)  (-1)  : \r\n";
    ASSERT_EQ(strOutput.substr(0, strFirst.size() + strSecond.size()), strFirst + strSecond);
    const std::string strCut = strOutput.substr(strFirst.size() + strSecond.size());
    const std::string strPrefix = "TRACE(0) NPAPI np_init.cpp(7) Stream : ";
    // The long line is cut to 1023 characters in all: the 39-character prefix, then 1023 - 39 - 2
    // = 982 m's, then the CR LF that still ends it.
    EXPECT_EQ(strCut.size(), 1023u);
    EXPECT_EQ(strCut, strPrefix + std::string(1023 - strPrefix.size() - 2, 'm') + "\r\n");
}
