/*
 * Checks the plug-in factory: which object createPlugin returns for each mime type and what it
 * logs, that the plug-in log channel exists before any start-up, and what processStartUp and
 * processCleanUp do around library initialisation. The start-up tests hook the library's kit check
 * with RecordStateAtInit. That hook snapshots the logger, standard output and save-reading state
 * at the moment the library is initialised, so the order of start-up steps can be asserted. SetUp
 * installs the hook and resets the snapshot. TearDown removes the hook and re-applies the
 * librarian process settings that start-up replaced.
 */
#include "src/plugin/projects/QuillmoorPlayer/PluginFactory.h"

#include "krcommon/CLogOutput_Std.h"
#include "krcommon/CLoggerImpl.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/protocol/CLibrarianRequestType.h"
#include "quillmoor/protocol/CQuillmoorLib.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginRegistration.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPlayer.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPocket.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorUpdatePlayable.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorVersionCheck.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

namespace {

// Keeps only the captured lines on the plug-in's channel, in capture order, so lines from other
// channels cannot spoil the one-line count below.
std::vector<CapturedLogLine> PluginLines(const LogCapture& capture)
{
    std::vector<CapturedLogLine> vecLines;
    for (const CapturedLogLine& line : capture.Lines())
    {
        if (line.strChannel == "Quillmoor Player Plugin")
            vecLines.push_back(line);
    }
    return vecLines;
}

TEST(PluginFactoryTest, AnUnknownTypeGetsTheFallbackAndOneLineAndTheKnownTypesLogNothing)
{
    PluginFactory factory;
    const std::string strLong(5000, 'x');
    // Type matching is exact and case-sensitive: a different case, a trailing space, the empty
    // string and an unrelated type are all unknown. The 5000-character type checks the logger's
    // length limit.
    const std::string unknown[] = {"Application/x-quillmoor-game", "application/x-quillmoor-game ",
                                   "APPLICATION/X-QUILLMOOR-VERSION-CHECK", "", "text/html", strLong};
    for (const std::string& strType : unknown)
    {
        // Only the first 60 characters go into the trace, so the long type does not flood a
        // failure message.
        SCOPED_TRACE(strType.substr(0, 60));
        LogCapture capture;
        std::shared_ptr<qpk::CPluginObject> spObject = factory.createPlugin(strType);
        // An unknown type still gets an object, the fallback, rather than null.
        EXPECT_NE(dynamic_cast<QuillmoorPlayer*>(spObject.get()), nullptr);
        const std::vector<CapturedLogLine> vecLines = PluginLines(capture);
        ASSERT_EQ(vecLines.size(), 1u) << capture.Dump();
        // Level 1 is the error level, shown as ERROR(1) in the formatted line of the last test.
        EXPECT_EQ(vecLines[0].nLevel, 1);
        EXPECT_EQ(vecLines[0].strFunction, "PluginFactory::createPlugin");
        if (strType.size() < 1000)
        {
            EXPECT_EQ(vecLines[0].strText, "Unexpected mimetype: '" + strType + "'");
        }
        else
        {
            // Cut by the logger's buffer, never overflowing it.
            EXPECT_EQ(vecLines[0].strText.rfind("Unexpected mimetype: 'xxx", 0), 0u);
            EXPECT_LT(vecLines[0].strText.size(), 2048u);
        }
    }
    // Each known type gets its own object, and nothing is logged.
    for (const char* szType : {SZ_MIME_GAME, SZ_MIME_UPDATE_PLAYABLE, SZ_MIME_VERSION_CHECK})
    {
        SCOPED_TRACE(szType);
        LogCapture capture;
        const std::shared_ptr<qpk::CPluginObject> spObject = factory.createPlugin(szType);
        const std::string strType = szType;
        EXPECT_EQ(dynamic_cast<QuillmoorPlayer*>(spObject.get()), nullptr);
        // For each known type exactly one of the three casts succeeds, and it is the one matching
        // that type.
        EXPECT_EQ(dynamic_cast<QuillmoorPocket*>(spObject.get()) != nullptr, strType == SZ_MIME_GAME);
        EXPECT_EQ(dynamic_cast<QuillmoorUpdatePlayable*>(spObject.get()) != nullptr, strType == SZ_MIME_UPDATE_PLAYABLE);
        EXPECT_EQ(dynamic_cast<QuillmoorVersionCheck*>(spObject.get()) != nullptr, strType == SZ_MIME_VERSION_CHECK);
        EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
    }
}

TEST(PluginFactoryTest, ThePluginChannelExistsFromTheStartAtLevel7)
{
    // No start-up has run here, so the channel must exist as soon as the code is loaded; level 7
    // is the level the descriptor-download line uses in the update tests.
    const CLogChannel* pChannel = CLogChannel::FindByName(CKRString("Quillmoor Player Plugin"));
    ASSERT_NE(pChannel, nullptr);
    EXPECT_EQ(pChannel->GetMaxOutputLogLevel(), 7);
}

// What start-up had done when the library was initialised.
struct StateAtInit
{
    // How many times the kit check ran; the start-up test expects one per start-up.
    int nCalls = 0;
    bool bLogger = false;
    bool bStdOut = false;
    // True when the product parser was not set to skip saves outside the product, meaning start-up
    // had already applied settings that read every save.
    bool bReadsEverySave = false;
};
StateAtInit g_stateAtInit;
// What the hooked kit check answers; false makes library initialisation fail.
bool g_bKitAnswer = true;

// Installed as the library's kit check, so it runs during library initialisation inside
// processStartUp and records what already existed by then.
bool RecordStateAtInit()
{
    ++g_stateAtInit.nCalls;
    g_stateAtInit.bLogger = PluginFactory::GetProcessLogger() != nullptr;
    // Exactly one standard-output user must be registered; a count of 2 would mean a second
    // registration.
    g_stateAtInit.bStdOut = CLogOutput_Std::GetInstance() && CLogOutput_Std::GetInstance()->GetStdOutCount() == 1;
    g_stateAtInit.bReadsEverySave = !CProductXMLParser::ms_bSkipSavesOutsideProduct;
    return g_bKitAnswer;
}

class PluginStartUpTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_stateAtInit = StateAtInit();
        g_bKitAnswer = true;
        CQuillmoorLib::SetKitCheck(&RecordStateAtInit);
    }
    void TearDown() override
    {
        CQuillmoorLib::SetKitCheck(nullptr);
        // Start-up applies other process settings, and re-applying the librarian program's
        // settings keeps later tests from inheriting them.
        CProcessSettings::Apply(CProcessSettings::ForProgram(CProcessSettings::PROGRAM_LIBRARIAN));
    }

    // Creating a KeepAlive request succeeds only while the library is running, so it serves as the
    // started check.
    static bool LibraryStarted() { return bool(CLibrarianRequestType::CreateRequest(CKRString("KeepAlive"))); }

    PluginFactory m_factory;
};

TEST_F(PluginStartUpTest, StartUpMakesLoggerAndOutputBeforeTheLibraryAndCleanUpUndoesEverything)
{
    LogCapture capture;
    // Two full load and unload cycles show that clean-up leaves nothing behind that would change
    // the second start-up.
    for (int nLoad = 1; nLoad <= 2; ++nLoad)
    {
        SCOPED_TRACE(nLoad);
        m_factory.processStartUp();
        // The call count equals the load number, so each start-up initialises the library exactly
        // once.
        EXPECT_EQ(g_stateAtInit.nCalls, nLoad);
        EXPECT_TRUE(g_stateAtInit.bLogger);
        EXPECT_TRUE(g_stateAtInit.bStdOut);
        EXPECT_TRUE(g_stateAtInit.bReadsEverySave);
        EXPECT_TRUE(LibraryStarted());

        // After clean-up the logger, the standard output and the library are all gone.
        m_factory.processCleanUp();
        EXPECT_EQ(PluginFactory::GetProcessLogger(), nullptr);
        EXPECT_FALSE(CLogOutput_Std::GetInstance());
        EXPECT_FALSE(LibraryStarted());
    }
    // The second load registered every type anew.
    EXPECT_FALSE(capture.HasSubstring("Type was already registered")) << capture.Dump();
}

TEST_F(PluginStartUpTest, ALibraryThatFailsToStartIsOnlyLogged)
{
    // The kit check now refuses, so library initialisation fails inside start-up.
    g_bKitAnswer = false;
    LogCapture capture;
    m_factory.processStartUp();
    EXPECT_TRUE(capture.Has("CLibChromium::VerifyInitialized() is false")) << capture.Dump();
    // The logger and output made before the library stay in place, so the failure could be logged
    // and start-up does not undo them.
    EXPECT_NE(PluginFactory::GetProcessLogger(), nullptr);
    EXPECT_TRUE(CLogOutput_Std::GetInstance());
    EXPECT_FALSE(LibraryStarted());
    // Clean-up is still needed after a failed start-up, and it still removes the logger.
    m_factory.processCleanUp();
    EXPECT_EQ(PluginFactory::GetProcessLogger(), nullptr);
}

TEST_F(PluginStartUpTest, SystemLinesGoToTheDebuggerOutputAndStandardOutputInThePluginsColumns)
{
    m_factory.processStartUp();
    StreamCapture out(STDOUT_FILENO);
    StreamCapture err(STDERR_FILENO);
    // An unknown type makes createPlugin write its single error line, which both captured streams
    // must show.
    m_factory.createPlugin("text/plain");
    const std::string strOut = out.Finish();
    const std::string strErr = err.Finish();
    m_factory.processCleanUp();

    // Level 10 wide, no file, line 6 wide, function 50 wide.
    const std::regex line("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ERROR\\(1\\)  [ 0-9]{4} "
                          "PluginFactory::createPlugin {23}Unexpected mimetype: 'text/plain'\n");
    // PluginFactory::createPlugin is 27 characters, so 23 spaces pad it to the 50-wide function
    // column; the time has the form HH:MM:SS.mmm.
    EXPECT_TRUE(std::regex_search(strOut, line)) << strOut;
    EXPECT_TRUE(std::regex_search(strErr, line)) << strErr;
}

} // namespace
