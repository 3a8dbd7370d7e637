// The version-check object through the in-test host, on product folders written with the
// product writer into a content folder of the test's own.

#include "src/plugin/projects/QuillmoorPlayer/QuillmoorVersionCheck.h"

#include "krcommon/kr_fs.h"
#include "krsrc/pluginkit/CHostValue.h"
#include "quillmoor/documents/CProductXMLWriter.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/services/CContentLocator.h"
#include "quillmoor/services/CQuillmoorToolkit.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginFactory.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginRegistration.h"
#include "support/LogCapture.h"
#include "support/PluginHostDouble.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using qpk::CHostValue;

// Each test gets a fresh content folder, set as the process-wide content locator, and a
// version-check object made by the plugin factory and given a fake browser host. The previous
// locator is put back on destruction.
class QuillmoorVersionCheckTest : public testing::Test
{
protected:
    QuillmoorVersionCheckTest()
    {
        std::filesystem::create_directories(m_pathContent);
        // Saved before it is replaced, because the locator is shared by the whole process and
        // later tests would otherwise look into a deleted folder.
        m_savedLocator = CQuillmoorToolkit::GetSystemContentLocator();
        CQuillmoorToolkit::GetSystemContentLocator() = CContentLocator(CKRString(m_pathContent.string()));
        m_spObject = PluginFactory().createPlugin(SZ_MIME_VERSION_CHECK);
        m_spObject->setHost(m_spHost);
        m_spScript = m_spObject->getRootScriptObject();
    }
    ~QuillmoorVersionCheckTest() override { CQuillmoorToolkit::GetSystemContentLocator() = m_savedLocator; }

    // Writes the product with these releases, each with its playables.
    void WriteProduct(const std::string& strName,
                      const std::vector<std::pair<std::string, std::vector<std::string>>>& vecReleases)
    {
        // Each playable gets a 64-character hash of one repeated character, starting at 'a' and
        // moving on for every playable across all releases, so no two playables written here share
        // a hash. The product file goes to content/<name>/product.xml. A failed ASSERT returns
        // only from this helper.
        std::shared_ptr<CProduct> spProduct = CProduct::Create();
        ASSERT_TRUE(spProduct->SetName(CKRString(strName)));
        char chHash = 'a';
        for (const auto& [strVersion, vecPlayables] : vecReleases)
        {
            auto spRelease = CRelease::Create(CQMVersion(CKRString(strVersion)), false, spProduct);
            ASSERT_TRUE(spProduct->AddRelease(spRelease));
            for (const std::string& strPlayable : vecPlayables)
            {
                auto spPlayable = CPlayable::Create(CKRString(strPlayable), CQMVersion(CKRString("1")), CKRString("me"),
                                                    PLAYABLE_TYPE_STANDARD, spRelease, CKRString(std::string(64, chHash++)));
                ASSERT_TRUE(spRelease->AddPlayable(spPlayable));
            }
        }
        std::filesystem::create_directories(m_pathContent / strName);
        ASSERT_TRUE(CProductXMLWriter::WriteProductFile(
            spProduct.get(), CKRString((m_pathContent / strName / "product.xml").string())));
    }

    // A failed invoke is recorded as a test failure and the default-constructed value is returned,
    // so the calling test carries on.
    CHostValue Call(const std::string& strMethod, const qpk::CHostValueList& args)
    {
        CHostValue result;
        std::string strError;
        EXPECT_TRUE(m_spScript->invoke(strMethod, args, result, strError)) << strMethod << ": " << strError;
        return result;
    }
    std::string CallText(const std::string& strMethod, const qpk::CHostValueList& args)
    {
        std::string strText;
        std::string strError;
        EXPECT_TRUE(Call(strMethod, args).toText(strText, strError));
        return strText;
    }
    // Lists the top-level names in the content folder, so tests can show which calls made folders
    // and which made none.
    std::vector<std::string> ContentEntries() const
    {
        std::vector<std::string> vecEntries;
        for (const auto& entry : std::filesystem::directory_iterator(m_pathContent))
            vecEntries.push_back(entry.path().filename().string());
        return vecEntries;
    }

    TempDir m_dir;
    // Built from m_dir, which must be declared above it so that the temporary folder exists first.
    const std::filesystem::path m_pathContent = m_dir / "content";
    CContentLocator m_savedLocator;
    std::shared_ptr<CFakeBrowserHost> m_spHost = std::make_shared<CFakeBrowserHost>();
    std::shared_ptr<qpk::CPluginObject> m_spObject;
    std::shared_ptr<qpk::CScriptObject> m_spScript;
};

TEST_F(QuillmoorVersionCheckTest, TheObjectHasItsMethodsInOrderAndHandlesNoEvent)
{
    // The factory must have chosen the version-check class for this MIME type.
    ASSERT_NE(dynamic_cast<QuillmoorVersionCheck*>(m_spObject.get()), nullptr);
    ASSERT_TRUE(m_spScript);
    EXPECT_EQ(m_spScript->getMethodNames(),
              (std::vector<std::string> {"isPlayerVersionSupported", "getPlayerVersion", "getPlayerSetupURL",
                                         "getReleaseInstallState", "getPlayableInstallState"}));
    CFakeWindow window(100, 100);
    for (qpk::EEventType eType : {qpk::EVENT_MOUSE_DOWN, qpk::EVENT_MOUSE_UP, qpk::EVENT_MOUSE_MOVE, qpk::EVENT_ATTACHED,
                                  qpk::EVENT_DETACHED, qpk::EVENT_REFRESH})
        EXPECT_FALSE(window.Send(*m_spObject, eType)) << eType;
    // This object never requests a stream.
    EXPECT_TRUE(m_spHost->m_vecStreams.empty());
    // The kit decides from the page.
    m_spObject->setParams({{"windowless", CHostValue(true)}});
    EXPECT_TRUE(m_spObject->isWindowless());
}

TEST_F(QuillmoorVersionCheckTest, WrongArgumentCountsAndArgumentsWithoutTextFailWithTheirUsage)
{
    const std::string strReleaseUsage = "Usage: versioncheck.getReleaseInstallState(product_name, release_version)";
    const std::string strPlayableUsage =
        "Usage: versioncheck.getPlayableInstallState(product_name, release_version, playable_name)";
    const std::string strConversion = std::string("Error Converting Arguments: ") + qpk::SZ_CONVERSION_ERROR;
    const CHostValue object = CHostValue::Object({{"a", CHostValue(1)}});
    const CHostValue list = CHostValue::List({CHostValue("Alpha")});
    struct Case
    {
        std::string strMethod;
        qpk::CHostValueList args;
        std::string strLine;
    };
    // Each case names the method, its arguments and the exact error line expected in the log.
    const Case cases[] = {
        {"getReleaseInstallState", {}, "Expected 2 arguments. Got 0. " + strReleaseUsage},
        {"getReleaseInstallState", {CHostValue("Alpha")}, "Expected 2 arguments. Got 1. " + strReleaseUsage},
        {"getReleaseInstallState", {"Alpha", "1", "x"}, "Expected 2 arguments. Got 3. " + strReleaseUsage},
        {"getReleaseInstallState", {object, "1"}, strConversion + strReleaseUsage},
        {"getReleaseInstallState", {"Alpha", list}, strConversion + strReleaseUsage},
        {"getReleaseInstallState", {"Alpha", CHostValue()}, strConversion + strReleaseUsage},
        {"getPlayableInstallState", {"Alpha", "1"}, "Expected 3 arguments. Got 2. " + strPlayableUsage},
        {"getPlayableInstallState", {"a", "b", "c", "d"}, "Expected 3 arguments. Got 4. " + strPlayableUsage},
        {"getPlayableInstallState", {"Alpha", "1", object}, strConversion + strPlayableUsage},
        // Texts that would be cut short.
        {"getReleaseInstallState", {CHostValue(std::string("Alpha\0/..", 9)), "1"}, strConversion + strReleaseUsage},
        {"getPlayableInstallState", {"Alpha", "1", CHostValue("G\xFFme")}, strConversion + strPlayableUsage},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strLine);
        LogCapture capture;
        // Every wrong call answers the text "FAILED" rather than failing the invoke. It logs its
        // line at level 1 on the plugin channel, from the method's own function.
        EXPECT_EQ(CallText(c.strMethod, c.args), "FAILED");
        const CapturedLogLine* pLine = capture.Find(c.strLine);
        ASSERT_NE(pLine, nullptr) << capture.Dump();
        EXPECT_EQ(pLine->strChannel, "Quillmoor Player Plugin");
        EXPECT_EQ(pLine->nLevel, 1);
        EXPECT_EQ(pLine->strFunction, "QuillmoorVersionCheckAPI::Method_" + c.strMethod);
    }
    // None of these calls created a product folder.
    EXPECT_TRUE(ContentEntries().empty());
}

TEST_F(QuillmoorVersionCheckTest, AProductNeverInstalledIsMissingAndLeavesItsEmptyFolder)
{
    // An unknown product answers MISSING rather than FAILED, and asking about it creates its
    // folder.
    EXPECT_EQ(CallText("getReleaseInstallState", {"Beta", "1.0"}), "MISSING");
    EXPECT_EQ(CallText("getPlayableInstallState", {"Beta", "1.0", "Game"}), "MISSING");
    // An empty release reaches the same answer.
    EXPECT_EQ(CallText("getPlayableInstallState", {"Beta", "", "Game"}), "MISSING");
    EXPECT_EQ(ContentEntries(), std::vector<std::string> {"Beta"});
    // The folder that was made is left empty; no product file is written into it.
    EXPECT_TRUE(std::filesystem::is_empty(m_pathContent / "Beta"));
}

TEST_F(QuillmoorVersionCheckTest, AReleaseMustMatchExactly)
{
    WriteProduct("Alpha", {{"2.8", {"Game"}}, {"3.1.4", {"Game"}}});
    const std::pair<CHostValue, const char*> cases[] = {
        {"2.8", "INSTALLED"},    {"3.1.4", "INSTALLED"}, {CHostValue(2.8), "INSTALLED"}, {"2.8.0", "MISSING"},
        {"2", "MISSING"},        {"3.1.5", "MISSING"},   {"3.1.4.0", "MISSING"},         {"", "MISSING"},
        {"not a version", "MISSING"}, {"3.1.x", "MISSING"},
    };
    for (const auto& [version, szState] : cases)
    {
        std::string strVersion;
        std::string strError;
        // The text serves only the failure message; whether the conversion worked does not matter
        // here.
        static_cast<void>(version.toText(strVersion, strError));
        EXPECT_EQ(CallText("getReleaseInstallState", {"Alpha", version}), szState) << strVersion;
    }
    // Product names are matched case-sensitively.
    EXPECT_EQ(CallText("getReleaseInstallState", {"alpha", "2.8"}), "MISSING");
}

TEST_F(QuillmoorVersionCheckTest, APlayableIsFoundInItsReleaseOrInTheNewestOne)
{
    // Releases are added out of order (1.0, 2.0, then 1.5), so an empty release must pick 2.0 by
    // version, not the last one added.
    WriteProduct("Alpha", {{"1.0", {"Old Game", "Game"}}, {"2.0", {"Game", "New Game"}}, {"1.5", {"Middle"}}});
    struct Case
    {
        const char* szRelease;
        const char* szPlayable;
        const char* szState;
    };
    // With an empty release, only the newest release is searched: New Game is found there, but Old
    // Game and Middle are not. A named release is searched alone, and playable names are
    // case-sensitive.
    const Case cases[] = {
        {"1.0", "Old Game", "INSTALLED"}, {"2.0", "Old Game", "MISSING"}, {"", "New Game", "INSTALLED"},
        {"", "Old Game", "MISSING"},      {"", "Middle", "MISSING"},      {"1.5", "Middle", "INSTALLED"},
        {"3.0", "Game", "MISSING"},       {"2.0", "game", "MISSING"},     {"2.0", "", "MISSING"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallText("getPlayableInstallState", {"Alpha", c.szRelease, c.szPlayable}), c.szState)
            << c.szRelease << " " << c.szPlayable;
}

TEST_F(QuillmoorVersionCheckTest, AProductNameThatIsNotOneFolderNameFailsAndMakesNothing)
{
    WriteProduct("Alpha", {{"1.0", {"Game"}}});
    // Each name holds a separator or a control character, is empty, or names the current or parent
    // folder.
    const std::string names[] = {"Alpha/..", "../content/Alpha", "a/b", "a\\b", "..", ".", "", std::string("x\x01y"),
                                 std::string("x\ny"), std::string("x\x7Fy")};
    for (const std::string& strName : names)
    {
        SCOPED_TRACE(strName);
        LogCapture capture;
        // Both methods refuse these names and log the same line.
        EXPECT_EQ(CallText("getReleaseInstallState", {CHostValue(strName), "1.0"}), "FAILED");
        EXPECT_EQ(CallText("getPlayableInstallState", {CHostValue(strName), "1.0", "Game"}), "FAILED");
        EXPECT_TRUE(capture.Has("Creation of spProduct failed")) << capture.Dump();
    }
    // Only the product written above is in the content folder.
    EXPECT_EQ(ContentEntries(), std::vector<std::string> {"Alpha"});
    // The temporary folder still holds only the content folder, so no path reached upward either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()), std::filesystem::directory_iterator()),
              1);
}

TEST_F(QuillmoorVersionCheckTest, TheSetupURLCarriesTheVersionAsGiven)
{
    const std::string strStart = "http://player-download.example.com/Quillmoor-Player/QuillmoorPlayerSetup-Win32-";
    // The version is pasted into the URL unchanged, including spaces, slashes and query
    // characters; a number becomes its text.
    const std::pair<CHostValue, std::string> cases[] = {
        {"2.8.25.16", "2.8.25.16"}, {"", ""}, {"a b/../%s?x=1&y", "a b/../%s?x=1&y"}, {CHostValue(3), "3"}};
    for (const auto& [version, strInURL] : cases)
        EXPECT_EQ(CallText("getPlayerSetupURL", {version}), strStart + strInURL + ".exe");
}

TEST_F(QuillmoorVersionCheckTest, EveryMethodWorksAfterThePluginObjectIsGone)
{
    WriteProduct("Alpha", {{"1.0", {"Game"}}});
    // The plugin object is released while the script object is still held.
    m_spObject.reset();
    // Releasing the plugin object made exactly one free call to the host.
    EXPECT_EQ(m_spHost->m_nFreeCalls, 1);
    EXPECT_EQ(CallText("getPlayerVersion", {}), "2.8.25.16");
    // A version just below the player's own is supported; one just above it is not.
    EXPECT_EQ(Call("isPlayerVersionSupported", {"2.8.25.15"}), CHostValue(true));
    EXPECT_EQ(Call("isPlayerVersionSupported", {"2.8.25.17"}), CHostValue(false));
    EXPECT_EQ(CallText("getPlayerSetupURL", {"1"}),
              "http://player-download.example.com/Quillmoor-Player/QuillmoorPlayerSetup-Win32-1.exe");
    EXPECT_EQ(CallText("getReleaseInstallState", {"Alpha", "1.0"}), "INSTALLED");
    // The content look-ups still answer after the plugin object is gone.
    EXPECT_EQ(CallText("getPlayableInstallState", {"Alpha", "", "Game"}), "INSTALLED");
}

} // namespace
