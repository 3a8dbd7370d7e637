#include "quillmoor/documents/CSavePlayableXMLParser.h"

#include "quillmoor/documents/internal/CSavePlayableXMLParser_Handlers.h"
#include "quillmoor/model/CLayer.h"

#include "ItemDocumentFixture.h"
#include "support/LogCapture.h"

namespace {

const char* const SAVE_FILE = "save_playable.xml";

// A save of Alpha saved from the playable the attributes name.
std::string SaveDocument(const std::string& strPlayableAttributes, const std::string& strChildren = "",
                         const std::string& strSaveAttributes = "product='Alpha' type='save' name='Quick' version='3'")
{
    return "<save " + strSaveAttributes + "><playable " + strPlayableAttributes + "/>" + strChildren + "</save>";
}

const std::string MAIN_10 = "release='1.0.0.0' name='Main' version='1.0'";

struct SaveFixture : ItemFolder<CSavePlayableXMLParser>
{
    // Items are folders under Saves, each holding a save_playable.xml, and they are parsed by
    // ParseSavesDirectory.
    SaveFixture() : ItemFolder("Saves", SAVE_FILE, &CSavePlayableXMLParser::ParseSavesDirectory) {}

    // Parses one document written as item Quick, so its save layer is named SaveLayer-Quick.
    bool ParseOne(const std::string& strDocument) const { return ItemFolder::ParseOne(strDocument, "Quick"); }
};

} // namespace

TEST(CSavePlayableXMLParser, AMissingFolderHoldsNoSavesAndANullProductIsRefused)
{
    SaveFixture fixture;
    LogCapture log;
    // A Saves folder that does not exist is not an error; it just adds no saves.
    EXPECT_TRUE(fixture.ParseDirectory());
    EXPECT_EQ(fixture.AddedCount(), 0u);
    EXPECT_FALSE(CSavePlayableXMLParser::ParseSavesDirectory(fixture.FolderText(), nullptr));
    EXPECT_TRUE(log.Has("Handed in NULL spProduct"));
}

TEST(CSavePlayableXMLParser, BuildsTheSaveInFrontOfThePlayableItWasSavedFrom)
{
    SaveFixture fixture;
    // The type autosave, version 3.1 and create time come from <save>. The names and descriptions
    // show entity decoding, an empty description kept, and whitespace kept as written.
    fixture.WriteItem("Quick", SaveDocument(MAIN_10,
                                            "<name locale='en'>Quick &amp; dirty</name>"
                                            "<description locale='en'></description>"
                                            "<description locale='fr'> deux\n lignes </description>",
                                            "product='Alpha' type='autosave' name='Quick' version='3.1'"
                                            " create-time='20120131T235959'"));
    ASSERT_TRUE(fixture.ParseDirectory());

    const auto spRelease = fixture.Release("1.0.0.0");
    const auto vecAdded = fixture.Added("1.0.0.0");
    ASSERT_EQ(vecAdded.size(), 1u);
    const auto& spSave = vecAdded[0];
    const auto spMain = spRelease->GetPlayables()[0];
    EXPECT_EQ(spSave->GetName(), "Quick");
    EXPECT_EQ(spSave->GetVersion().ToString(), "3.1");
    EXPECT_EQ(spSave->GetType(), PLAYABLE_TYPE_AUTO_SAVE);
    EXPECT_EQ(spSave->GetHash(), "");
    EXPECT_EQ(spSave->GetCreateTimeString(), "20120131T235959");
    EXPECT_EQ(spSave->GetRelease(), spRelease);
    // Without <params> the save runs the saved-from playable's parameters, through that playable.
    EXPECT_EQ(spSave->GetParameters(), "-main10");
    EXPECT_EQ(spSave->GetSavedFromPlayable(), spMain);
    EXPECT_EQ(spSave->GetClientPlayable(), spMain);

    // The save's own layer comes first, then Main's layers, which are the same objects rather than
    // copies. The save layer is also registered in the release as SaveLayer-<folder name> and
    // fixed to the item folder.
    EXPECT_EQ(LayerNames(*spSave), (std::vector<std::string> {"SaveLayer-Quick", "Base", "Bin"}));
    EXPECT_EQ(spSave->GetLayers()[1], spMain->GetLayers()[0]);
    const auto spSaveLayer = spSave->GetLayers()[0];
    EXPECT_EQ(spRelease->GetNamedLayer("SaveLayer-Quick"), spSaveLayer);
    EXPECT_EQ(spSaveLayer->GetLayer()->GetLayerDir(), PathText(fixture.folder.dir / "Saves/Quick"));
    EXPECT_TRUE(spSaveLayer->GetLayer()->HasFixedDir());
    EXPECT_EQ(spSaveLayer->GetHash(), "");

    EXPECT_EQ(spSave->GetLocalizedNames(), (CPlayable::LocaleMap {{"en", "Quick & dirty"}}));
    EXPECT_EQ(spSave->GetLocalizedDescriptions(), (CPlayable::LocaleMap {{"en", ""}, {"fr", " deux\n lignes "}}));
    EXPECT_EQ(fixture.AddedCount(), 1u);
}

TEST(CSavePlayableXMLParser, TheWalkReadsOnlySaveFoldersAndGoesOnAfterABadOne)
{
    SaveFixture fixture;
    // Only Good yields a save. A save file straight in Saves, a folder without one, a
    // save_playable.xml that is a folder, and a save two levels deep are all passed over. Bad
    // names another product and fails without stopping the walk.
    fixture.folder.dir.WriteFile("Saves/" + std::string(SAVE_FILE), SaveDocument(MAIN_10));
    fixture.WriteItem("Bad", "<save product='Beta'/>");
    fixture.WriteItem("Good", SaveDocument(MAIN_10));
    fixture.folder.dir.WriteFile("Saves/Other/notes.txt", "x");
    std::filesystem::create_directories(fixture.folder.dir / "Saves/Folder" / SAVE_FILE);
    fixture.WriteItem("Deep/Inner", SaveDocument(MAIN_10));
    LogCapture log;
    EXPECT_TRUE(fixture.ParseDirectory());
    EXPECT_TRUE(log.Has("Call objParser.ParseFile(rStrFilename) failed")) << log.Dump();
    ASSERT_EQ(fixture.AddedCount(), 1u);
    EXPECT_EQ(LayerNames(*fixture.Added("1.0.0.0")[0])[0], "SaveLayer-Good");
}

TEST(CSavePlayableXMLParser, LooksForTheSavedFromPlayableInItsReleaseThenTheNewest)
{
    const struct
    {
        std::string strPlayable;
        const char* szRelease;
        const char* szParameters;
        std::string strInfo; // empty: the playable named was found as written
    } aCases[] = {
        {MAIN_10, "1.0.0.0", "-main10", ""},
        {"release='1.0.0.0' name='Main' version='9.9'", "1.0.0.0", "-main10",
         "For playable release=1.0.0.0 name='Main' version='9.9' using compatible release 1.0.0.0 and version '1.0'"},
        {"release='2.0.0.0' name='Main' version='1.1'", "1.1.0.0", "-main11",
         "For playable release=2.0.0.0 name='Main' version='1.1' using compatible release 1.1.0.0 and version '1.1'"},
        {"release='2.0.0.0' name='Main' version='1.0'", "1.1.0.0", "-main11",
         "For playable release=2.0.0.0 name='Main' version='1.0' using compatible release 1.1.0.0 and version '1.1'"},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.strPlayable);
        SaveFixture fixture;
        LogCapture log;
        ASSERT_TRUE(fixture.ParseOne(SaveDocument(rCase.strPlayable)));
        const auto vecAdded = fixture.Added(rCase.szRelease);
        ASSERT_EQ(vecAdded.size(), 1u);
        EXPECT_EQ(vecAdded[0]->GetParameters(), rCase.szParameters);
        EXPECT_EQ(fixture.AddedCount(), 1u);
        if (rCase.strInfo.empty())
            EXPECT_FALSE(log.HasSubstring("using compatible release"));
        else
            EXPECT_TRUE(log.Has(rCase.strInfo)) << log.Dump();
    }
}

TEST(CSavePlayableXMLParser, ASaveOfAnUnknownPlayableIsLeftOutUnlessItHasParameters)
{
    const std::string strNope = "release='1.0.0.0' name='Nope' version='1.0'";
    const std::string strNotFound = "Couldn't find playable release=1.0.0.0 name='Nope' version='1.0' in its release "
                                    "or newest release, even looking for a different version.";
    SaveFixture fixture;
    LogCapture log;
    // Not finding the playable drops the save yet counts as success, and no save layer is left in
    // the release.
    EXPECT_TRUE(fixture.ParseOne(SaveDocument(strNope, "<name locale='en'>n</name>")));
    EXPECT_TRUE(log.Has(strNotFound)) << log.Dump();
    EXPECT_EQ(fixture.AddedCount(), 0u);
    EXPECT_FALSE(fixture.Release("1.0.0.0")->HasNamedLayer("SaveLayer-Quick"));

    log.Clear();
    // With <params>, the same miss fails the document, because the parameters need a save playable
    // to go to.
    EXPECT_FALSE(fixture.ParseOne(SaveDocument(strNope, "<params>-x</params>")));
    EXPECT_TRUE(log.Has(strNotFound));
    EXPECT_TRUE(log.Has("Handed in NULL spSavePlayable"));
    EXPECT_EQ(fixture.AddedCount(), 0u);
}

TEST(CSavePlayableXMLParser, OwnParametersMakeTheSaveItsOwnClientEvenWhenEmpty)
{
    // Any <params> element, whether with text, empty or self-closing, gives the save its own
    // parameters and makes it its own client. The saved-from playable stays Main.
    const std::pair<std::string, std::string> aCases[] = {
        {"<params>-saved &amp; more</params>", "-saved & more"},
        {"<params></params>", ""},
        {"<params/>", ""},
    };
    for (const auto& [strParams, strExpected] : aCases)
    {
        SCOPED_TRACE(strParams);
        SaveFixture fixture;
        ASSERT_TRUE(fixture.ParseOne(SaveDocument(MAIN_10, strParams)));
        const auto vecAdded = fixture.Added("1.0.0.0");
        ASSERT_EQ(vecAdded.size(), 1u);
        EXPECT_EQ(vecAdded[0]->GetParameters().ToStdString(), strExpected);
        EXPECT_EQ(vecAdded[0]->GetClientPlayable(), vecAdded[0]);
        EXPECT_EQ(vecAdded[0]->GetSavedFromPlayable(), fixture.Release("1.0.0.0")->GetPlayables()[0]);
    }
}

TEST(CSavePlayableXMLParser, RefusesWhatTheDocumentDoesNotAllow)
{
    const std::string strSave = "product='Alpha' type='save' name='Quick' version='3'";
    const struct
    {
        std::string strDocument;
        std::string strLogText;
    } aCases[] = {
        {"<mod product='Alpha'/>", "<mod> is not a valid top level element"},
        {SaveDocument(MAIN_10, "<extra/>"), "<extra> is not a valid child of <save>"},
        {SaveDocument(MAIN_10, "<name locale='en'>a<b/></name>"), "<name> does not support child elements."},
        {SaveDocument(MAIN_10, "", strSave + " colour='red'"), "Unknown attribute 'colour' for element <save>"},
        {SaveDocument(MAIN_10 + " owner='me'"), "Unknown attribute 'owner' for element <playable>"},
        {SaveDocument(MAIN_10, "<params x='1'>a</params>"), "Unknown attribute 'x' for element <params>"},
        {SaveDocument(MAIN_10, "<name locale='en' x='1'>a</name>"), "Unknown attribute 'x' for element <name>"},
        {SaveDocument(MAIN_10, "<description locale='en' x='1'/>"), "Unknown attribute 'x' for element <description>"},
        {SaveDocument(MAIN_10, "", "type='save' name='Quick' version='3'"), "<save> missing required attribute 'product'."},
        {SaveDocument(MAIN_10, "", "product='Beta' type='save' name='Quick' version='3'"),
         "<save> had product 'Beta'.  Expected 'Alpha'"},
        {SaveDocument(MAIN_10, "", "product='Alpha' name='Quick' version='3'"), "<save> missing required attribute 'type'."},
        {SaveDocument(MAIN_10, "", "product='Alpha' type='save' name='' version='3'"),
         "<save> missing required attribute 'name'."},
        {SaveDocument(MAIN_10, "", "product='Alpha' type='save' name='Quick'"), "<save> missing required attribute 'version'."},
        {SaveDocument(MAIN_10, "", "product='Alpha' type='Save' name='Quick' version='3'"),
         "'Save' is an invalid value for attribute 'type' in <save>"},
        {SaveDocument(MAIN_10, "", strSave + " create-time='yesterday'"),
         "'yesterday' is an invalid value for attribute 'create-time' in <save>"},
        {SaveDocument("name='Main' version='1.0'"), "<playable> missing required attribute 'release'."},
        {SaveDocument("release='1.0.0.0' version='1.0'"), "<playable> missing required attribute 'name'."},
        {SaveDocument("release='1.0.0.0' name='Main' version=''"), "<playable> missing required attribute 'version'."},
        {SaveDocument(MAIN_10, "<name>a</name>"), "<name> missing required attribute 'locale'."},
        {SaveDocument(MAIN_10, "<description locale=''/>"), "<description> missing required attribute 'locale'."},
        {SaveDocument(MAIN_10, "<name locale='en'></name>"), "Playable has name tag but contains no name text."},
        {SaveDocument(MAIN_10, "<name locale='en'>a</name><name locale='en'>b</name>"),
         "Call m_spPlayable->AddLocalizedName(m_strLocale, m_strName) failed"},
        {SaveDocument(MAIN_10, "<description locale='en'>a</description><description locale='en'/>"),
         "Call m_spPlayable->AddLocalizedDescription(m_strLocale, m_strDescription) failed"},
        {"<save " + strSave + "><params>-x</params>" + "<playable " + MAIN_10 + "/></save>", "Handed in NULL spSavePlayable"},
        // A text before <playable> is dropped, but still checked.
        {"<save " + strSave + "><name locale='en'/><playable " + MAIN_10 + "/></save>",
         "Playable has name tag but contains no name text."},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.strDocument);
        SaveFixture fixture;
        LogCapture log;
        EXPECT_FALSE(fixture.ParseOne(rCase.strDocument));
        EXPECT_TRUE(log.Has(rCase.strLogText)) << log.Dump();
        EXPECT_EQ(fixture.AddedCount(), 0u);
    }
}

TEST(CSavePlayableXMLParser, TextsBeforeThePlayableAreDroppedAndALaterPlayableWins)
{
    SaveFixture fixture;
    ASSERT_TRUE(fixture.ParseOne("<save product='Alpha' type='save' name='Quick' version='3'>"
                                 "<name locale='en'>early</name>"
                                 "<playable release='1.0.0.0' name='Nope' version='1'/>"
                                 "<playable " + MAIN_10 + "/>"
                                 "<playable release='1.1.0.0' name='Main' version='1.1'/>"
                                 "<name locale='de'>late</name>"
                                 "</save>"));
    EXPECT_EQ(fixture.Added("1.0.0.0").size(), 0u);
    const auto vecAdded = fixture.Added("1.1.0.0");
    ASSERT_EQ(vecAdded.size(), 1u);
    EXPECT_EQ(vecAdded[0]->GetLocalizedNames(), (CPlayable::LocaleMap {{"de", "late"}}));
    EXPECT_EQ(vecAdded[0]->GetParameters(), "-main11");
}

TEST(CSavePlayableXMLParser, EveryHandlerRefusesMissingArguments)
{
    // Each handler is built directly. A null document, product, parent or playable pointer makes
    // its Create return nothing and log which argument was null.
    const auto spProduct = CProduct::Create();
    const auto spDoc = CXMLEltParse_DocSavePlayable::Create(spProduct);
    ASSERT_TRUE(spDoc);
    std::shared_ptr<CPlayable> spPlayable;
    std::shared_ptr<CRelease> spRelease;
    LogCapture log;
    EXPECT_FALSE(CXMLEltParse_DocSavePlayable::Create(nullptr));
    EXPECT_FALSE(CXMLEltParse_save::Create(nullptr, spProduct));
    EXPECT_FALSE(CXMLEltParse_save::Create(spDoc, nullptr));
    EXPECT_FALSE(CXMLEltParse_save_playable::Create(nullptr, &spRelease, spDoc, spProduct, CSaveArgs()));
    EXPECT_FALSE(CXMLEltParse_save_playable::Create(&spPlayable, nullptr, spDoc, spProduct, CSaveArgs()));
    EXPECT_FALSE(CXMLEltParse_save_params::Create(spDoc, spProduct, nullptr));
    EXPECT_FALSE(CXMLEltParse_save_name::Create(nullptr, nullptr));
    // The description handler accepts a null second argument.
    EXPECT_TRUE(CXMLEltParse_save_description::Create(spDoc, nullptr));
    // Each of these argument names must appear in at least one refusal line.
    for (const char* szText : {"spProduct", "spParentParser", "pspPlayable", "pspRelease", "spSavePlayable"})
        EXPECT_TRUE(log.Has(std::string("Handed in NULL ") + szText)) << szText;
}
