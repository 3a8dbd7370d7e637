/*
 * Checks CLibrarianChangePlan_AddSavePlayable::IsUsableSaveLayerDir, which takes a save folder's
 * text and the product folder and answers whether that save folder may be used. As the cases show,
 * only a real folder one level inside the .TempSaveLayers folder beside the product folder passes,
 * and only if everything in it, at any depth, is a regular file or folder. Each refusal is logged
 * at level 1 on the Quillmoor channel and starts with the folder's text exactly as given. Every
 * case builds its tree in a fresh TempDir and then confirms the check only reads.
 */
#include "quillmoor/librarian/plans/CLibrarianChangePlan_AddSavePlayable.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Plan = CLibrarianChangePlan_AddSavePlayable;

// content/Prod is the product folder; content/.TempSaveLayers/save a good save folder.
class SaveDirRule : public testing::Test
{
protected:
    SaveDirRule()
    {
        // elsewhere/ mirrors the good save folder under a second content folder, so being named
        // .TempSaveLayers/save is not enough on its own.
        m_dir.WriteFile("content/Prod/product.xml", "<product/>");
        m_dir.WriteFile("content/.TempSaveLayers/save/a.sav", "a");
        m_dir.WriteFile("content/.TempSaveLayers/save/sub/b.sav", "b");
        m_dir.WriteFile("elsewhere/.TempSaveLayers/save/a.sav", "a");
    }

    fs::path Content() const { return m_dir / "content"; }
    fs::path Saves() const { return Content() / ".TempSaveLayers"; }
    // Joined as text without normalization, so the check receives the product folder as written.
    CKRString ProductDir() const { return CKRString(Content().native() + "/Prod"); }

    TempDir m_dir;
};

struct RuleCase
{
    const char* szName;
    // Builds the case below the test folder and gives the save folder's text.
    std::function<std::string(const TempDir&)> fnMake;
    const char* szLine; // the refusal's distinctive part; null when the folder is usable
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const RuleCase& rCase, std::ostream* pOut)
{
    *pOut << rCase.szName;
}

class SaveDirRuleCases : public SaveDirRule, public testing::WithParamInterface<RuleCase>
{
};

// One distinctive fragment for each kind of refusal: wrong place, not a real folder, and holding
// something else.
const char* const NOT_INSIDE = "is not a folder directly inside";
const char* const NOT_REAL = "is not a real folder";
const char* const HOLDS = "which is neither a regular file nor a folder";

// The place rule is decided on the text. A relative path, an empty one, and one that climbs out
// with .. and back in are all refused, as are a folder two deep and the .TempSaveLayers or product
// folder itself.
const RuleCase RULE_CASES[] = {
    {"Usable", [](const TempDir& d) { return (d / "content/.TempSaveLayers/save").native(); }, nullptr},
    {"OtherContentFolder", [](const TempDir& d) { return (d / "elsewhere/.TempSaveLayers/save").native(); },
     NOT_INSIDE},
    {"TwoDeep", [](const TempDir& d) { return (d / "content/.TempSaveLayers/save/sub").native(); }, NOT_INSIDE},
    {"TheSaveLayersFolderItself", [](const TempDir& d) { return (d / "content/.TempSaveLayers").native(); },
     NOT_INSIDE},
    {"ProductFolder", [](const TempDir& d) { return (d / "content/Prod").native(); }, NOT_INSIDE},
    {"Relative", [](const TempDir&) { return std::string("content/.TempSaveLayers/save"); }, NOT_INSIDE},
    {"Empty", [](const TempDir&) { return std::string(); }, NOT_INSIDE},
    {"ClimbsOutAndBack",
     [](const TempDir& d) { return (d / "content/.TempSaveLayers/../.TempSaveLayers/save").native(); }, NOT_INSIDE},
    {"ThroughLinkedSaveLayersFolder",
     [](const TempDir& d) {
         // The .TempSaveLayers folder itself becomes a link to a real folder, which the place rule
         // refuses.
         fs::rename(d / "content/.TempSaveLayers", d / "content/real");
         fs::create_directory_symlink(d / "content/real", d / "content/.TempSaveLayers");
         return (d / "content/.TempSaveLayers/save").native();
     },
     NOT_INSIDE},
    {"Missing", [](const TempDir& d) { return (d / "content/.TempSaveLayers/none").native(); }, NOT_REAL},
    {"LinkToFolder",
     [](const TempDir& d) {
         // A link directly inside .TempSaveLayers is in the right place but is not a real folder.
         fs::create_directory_symlink(d / "elsewhere/.TempSaveLayers/save", d / "content/.TempSaveLayers/link");
         return (d / "content/.TempSaveLayers/link").native();
     },
     NOT_REAL},
    {"RegularFile",
     [](const TempDir& d) { return d.WriteFile("content/.TempSaveLayers/file", "x").native(); }, NOT_REAL},
    {"HoldsLinkToFile",
     [](const TempDir& d) {
         fs::create_symlink(d / "elsewhere/.TempSaveLayers/save/a.sav", d / "content/.TempSaveLayers/save/c.sav");
         return (d / "content/.TempSaveLayers/save").native();
     },
     HOLDS},
    {"HoldsLinkToFolderDeeper",
     [](const TempDir& d) {
         // A folder link two levels down is still found, so the contents check walks the whole
         // tree.
         fs::create_directory_symlink(d / "elsewhere", d / "content/.TempSaveLayers/save/sub/out");
         return (d / "content/.TempSaveLayers/save").native();
     },
     HOLDS},
    {"HoldsDanglingLink",
     [](const TempDir& d) {
         // A dangling link, and below a FIFO, are refused too, since neither is a regular file nor
         // a folder.
         fs::create_symlink(d / "nowhere", d / "content/.TempSaveLayers/save/gone");
         return (d / "content/.TempSaveLayers/save").native();
     },
     HOLDS},
    {"HoldsFifo",
     [](const TempDir& d) {
         ::mkfifo((d / "content/.TempSaveLayers/save/pipe").c_str(), 0600);
         return (d / "content/.TempSaveLayers/save").native();
     },
     HOLDS},
};

TEST_P(SaveDirRuleCases, DecidesAndNamesTheFolder)
{
    const RuleCase& rCase = GetParam();
    const std::string strSaveDir = rCase.fnMake(m_dir);
    LogCapture capture;
    const bool bUsable = Plan::IsUsableSaveLayerDir(CKRString(strSaveDir), ProductDir());
    EXPECT_EQ(rCase.szLine == nullptr, bUsable);
    if (rCase.szLine != nullptr)
    {
        const std::vector<CapturedLogLine> vecLines = capture.Lines();
        // The last matching line is kept; it must be level 1 on Quillmoor and begin with the
        // folder text exactly as given.
        const CapturedLogLine* pLine = nullptr;
        for (const CapturedLogLine& rLine : vecLines)
        {
            if (rLine.strText.find(rCase.szLine) != std::string::npos)
                pLine = &rLine;
        }
        ASSERT_NE(nullptr, pLine) << capture.Dump();
        EXPECT_EQ(1, pLine->nLevel);
        EXPECT_EQ("Quillmoor", pLine->strChannel);
        // rfind starting at 0 returns 0 only when the line begins with that prefix.
        EXPECT_EQ(0u, pLine->strText.rfind("Save layer directory '" + strSaveDir + "' ", 0)) << pLine->strText;
    }
    // Deciding reads only: the good save is where it was, whole.
    EXPECT_EQ("a", TempDir::ReadFile(Saves() / "save/a.sav"));
}

// Each instance is named after the case's szName.
INSTANTIATE_TEST_SUITE_P(Folders, SaveDirRuleCases, testing::ValuesIn(RULE_CASES),
                         [](const testing::TestParamInfo<RuleCase>& rInfo) { return std::string(rInfo.param.szName); });

// Links above .TempSaveLayers are accepted. A product folder given through a linked content
// folder, trailing slash included, passes, and so does a save folder reached through that link
// against the real product folder.
TEST_F(SaveDirRule, ProductFolderBehindALinkStillFindsItsSaveLayersFolder)
{
    fs::create_directory_symlink(Content(), m_dir / "linked");
    const CKRString strLinkedProductDir((m_dir / "linked/Prod/").native());
    EXPECT_TRUE(Plan::IsUsableSaveLayerDir(CKRString((Saves() / "save").native()), strLinkedProductDir));
    EXPECT_TRUE(Plan::IsUsableSaveLayerDir(CKRString((m_dir / "linked/.TempSaveLayers/save").native()),
                                           ProductDir()));
}

TEST_F(SaveDirRule, WithoutAProductFolderNothingIsUsable)
{
    LogCapture capture;
    // An empty product folder gives no .TempSaveLayers to be inside, so the place refusal is the
    // one logged.
    EXPECT_FALSE(Plan::IsUsableSaveLayerDir(CKRString((Saves() / "save").native()), CKRString()));
    EXPECT_TRUE(capture.HasSubstring(NOT_INSIDE));
}

} // namespace
