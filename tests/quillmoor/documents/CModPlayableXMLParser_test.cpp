/*
 * Tests the mod parser, which walks a Mods folder, reads the mod_playable.xml file in each direct
 * subfolder into a mod playable, and adds the mod to the product's release named in the document.
 * Each mod gets its own layer, pointing at the mod's folder and registered with the release, which
 * comes ahead of the release layers the document names by <layer>; names that do not resolve are
 * logged and skipped. A refused document adds no mod and registers no layer, and the walk goes on
 * to the next folder. The last test calls each handler's Create with missing arguments.
 */
#include "quillmoor/documents/CModPlayableXMLParser.h"

#include "quillmoor/documents/internal/CModPlayableXMLParser_Handlers.h"
#include "quillmoor/model/CLayer.h"

#include "ItemDocumentFixture.h"
#include "support/LogCapture.h"

namespace {

const char* const MOD_FILE = "mod_playable.xml";
const std::string MOD_ATTRIBUTES = "product='Alpha' release='1.0.0.0' type='mod' name='Shiny'";

std::string ModDocument(const std::string& strChildren = "", const std::string& strAttributes = MOD_ATTRIBUTES)
{
    return "<mod " + strAttributes + ">" + strChildren + "</mod>";
}

struct ModFixture : ItemFolder<CModPlayableXMLParser>
{
    // Sets up the shared item-folder fixture with the Mods folder, the mod_playable.xml file name
    // and ParseModsDirectory as the call under test.
    ModFixture() : ItemFolder("Mods", MOD_FILE, &CModPlayableXMLParser::ParseModsDirectory) {}

    // Passes Shiny as the item name, the same name the default attributes give the mod.
    bool ParseOne(const std::string& strDocument) const { return ItemFolder::ParseOne(strDocument, "Shiny"); }
};

} // namespace

TEST(CModPlayableXMLParser, AMissingFolderHoldsNoModsAndANullProductIsRefused)
{
    ModFixture fixture;
    LogCapture log;
    // A Mods folder that does not exist is not an error: the walk succeeds and adds nothing, while
    // a null product is refused.
    EXPECT_TRUE(fixture.ParseDirectory());
    EXPECT_EQ(fixture.AddedCount(), 0u);
    EXPECT_FALSE(CModPlayableXMLParser::ParseModsDirectory(fixture.FolderText(), nullptr));
    EXPECT_TRUE(log.Has("Handed in NULL spProduct"));
}

TEST(CModPlayableXMLParser, BuildsTheModOnTopOfTheReleaseLayersItNames)
{
    ModFixture fixture;
    // '&amp;' in the parameters is decoded to '&'. The description element may be empty, and its
    // locale then maps to an empty text.
    fixture.WriteItem("Shiny", ModDocument("<parameters>-shiny &amp; more</parameters>"
                                          "<layer name='Base'/><layer name='Bin'/><layer name='Missing'/>"
                                          "<name locale='en'>Shiny</name><description locale='en'/>"));
    LogCapture log;
    ASSERT_TRUE(fixture.ParseDirectory());
    // An unknown layer name is logged twice but does not fail the parse: no check reports false,
    // and that layer is simply left out.
    EXPECT_TRUE(log.Has("spNamedLayer is NULL"));
    EXPECT_TRUE(log.Has("Couldn't resolve layer 'Missing'"));
    EXPECT_FALSE(log.HasSubstring("is false"));

    const auto spRelease = fixture.Release("1.0.0.0");
    const auto vecAdded = fixture.Added("1.0.0.0");
    ASSERT_EQ(vecAdded.size(), 1u);
    const auto& spMod = vecAdded[0];
    EXPECT_EQ(spMod->GetName(), "Shiny");
    EXPECT_EQ(spMod->GetType(), PLAYABLE_TYPE_MOD);
    EXPECT_EQ(spMod->GetVersion().ToString(), "1.0.0.0");
    // A mod read from its folder has no hash and the unset create-time text, is not saved from
    // another playable, and is its own client playable.
    EXPECT_EQ(spMod->GetHash(), "");
    EXPECT_EQ(spMod->GetParameters(), "-shiny & more");
    EXPECT_EQ(spMod->GetCreateTimeString(), "not-a-date-time");
    EXPECT_FALSE(spMod->GetSavedFromPlayable());
    EXPECT_EQ(spMod->GetClientPlayable(), spMod);
    // The mod's own layer comes first, ahead of the release layers in the order the document names
    // them.
    EXPECT_EQ(LayerNames(*spMod), (std::vector<std::string> {"ModLayer-Shiny", "Base", "Bin"}));
    EXPECT_EQ(spMod->GetLayers()[1], spRelease->GetNamedLayer("Base"));
    const auto spModLayer = spMod->GetLayers()[0];
    EXPECT_EQ(spRelease->GetNamedLayer("ModLayer-Shiny"), spModLayer);
    // The mod layer's folder is the mod's own folder, and it is marked fixed.
    EXPECT_EQ(spModLayer->GetLayer()->GetLayerDir(), PathText(fixture.folder.dir / "Mods/Shiny"));
    EXPECT_TRUE(spModLayer->GetLayer()->HasFixedDir());
    EXPECT_EQ(spModLayer->GetHash(), "");
    EXPECT_EQ(spMod->GetLocalizedNames(), (CPlayable::LocaleMap {{"en", "Shiny"}}));
    EXPECT_EQ(spMod->GetLocalizedDescriptions(), (CPlayable::LocaleMap {{"en", ""}}));
}

TEST(CModPlayableXMLParser, AnUnknownReleaseFallsBackToTheNewestKeepingItsVersionText)
{
    ModFixture fixture;
    const auto pathFile =
        fixture.WriteItem("Shiny", ModDocument("", "product='Alpha' release='3.0.0.0' type='mod' name='Shiny'"));
    LogCapture log;
    ASSERT_TRUE(fixture.ParseDirectory());
    const auto* pLine = log.Find("Didn't find release 3.0.0.0 for mod file '" + pathFile.native() +
                                 "'. Using newest version 1.1.0.0 instead.");
    ASSERT_TRUE(pLine) << log.Dump();
    EXPECT_EQ(pLine->nLevel, 4);
    const auto vecAdded = fixture.Added("1.1.0.0");
    ASSERT_EQ(vecAdded.size(), 1u);
    EXPECT_EQ(vecAdded[0]->GetVersion().ToString(), "3.0.0.0");
    EXPECT_EQ(vecAdded[0]->GetParameters(), "");
    EXPECT_EQ(fixture.AddedCount(), 1u);
}

TEST(CModPlayableXMLParser, AnotherValidTypeIsReadAfterTheCheckIsReported)
{
    ModFixture fixture;
    LogCapture log;
    // 'standard' fails the mod-type check, which only logs; the document is still read, and that
    // type is kept on the playable.
    ASSERT_TRUE(fixture.ParseOne(ModDocument("", "product='Alpha' release='1.0.0.0' type='standard' name='Shiny'")));
    EXPECT_TRUE(log.Has("m_objModArgs.m_eType == PLAYABLE_TYPE_MOD is false")) << log.Dump();
    const auto vecAdded = fixture.Added("1.0.0.0");
    ASSERT_EQ(vecAdded.size(), 1u);
    EXPECT_EQ(vecAdded[0]->GetType(), PLAYABLE_TYPE_STANDARD);
}

TEST(CModPlayableXMLParser, TheWalkReadsOnlyModFoldersAndGoesOnAfterABadOne)
{
    ModFixture fixture;
    // Around one good mod the test sets a document placed directly in Mods, a failing document in
    // Bad (an empty parameters element), a folder that is named like the document, and a document
    // two levels deep. Only Good is added, and the walk still returns true.
    fixture.folder.dir.WriteFile("Mods/" + std::string(MOD_FILE), ModDocument());
    fixture.WriteItem("Bad", ModDocument("<parameters/>"));
    fixture.WriteItem("Good", ModDocument());
    std::filesystem::create_directories(fixture.folder.dir / "Mods/Folder" / MOD_FILE);
    fixture.WriteItem("Deep/Inner", ModDocument());
    LogCapture log;
    EXPECT_TRUE(fixture.ParseDirectory());
    EXPECT_TRUE(log.Has("Call objParser.ParseFile(rStrFilename) failed")) << log.Dump();
    ASSERT_EQ(fixture.AddedCount(), 1u);
    EXPECT_EQ(LayerNames(*fixture.Added("1.0.0.0")[0])[0], "ModLayer-Good");
    // The bad mod failed before its end: its layer never reached the release.
    EXPECT_FALSE(fixture.Release("1.0.0.0")->HasNamedLayer("ModLayer-Bad"));
}

TEST(CModPlayableXMLParser, RefusesWhatTheDocumentDoesNotAllow)
{
    // An empty name counts as missing. An unknown type value is refused, while a known type other
    // than mod is only reported, as the test above shows. A second name for the same locale is
    // refused by AddLocalizedName.
    const struct
    {
        std::string strDocument;
        std::string strLogText;
    } aCases[] = {
        {"<save product='Alpha' type='save' name='Quick' version='1'/>", "<save> is not a valid top level element"},
        {ModDocument("<extra/>"), "<extra> is not a valid child of <mod>"},
        {ModDocument("<layer name='Base'><x/></layer>"), "<layer> does not support child elements."},
        {ModDocument("", MOD_ATTRIBUTES + " version='1'"), "Unknown attribute 'version' for element <mod>"},
        {ModDocument("<parameters x='1'>a</parameters>"), "Unknown attribute 'x' for element <parameters>"},
        {ModDocument("<layer name='Base' x='1'/>"), "Unknown attribute 'x' for element <layer>"},
        {ModDocument("<name locale='en' x='1'>a</name>"), "Unknown attribute 'x' for element <name>"},
        {ModDocument("", "release='1.0.0.0' type='mod' name='Shiny'"), "<mod> missing required attribute 'product'."},
        {ModDocument("", "product='Beta' release='1.0.0.0' type='mod' name='Shiny'"),
         "<mod> had product 'Beta'.  Expected 'Alpha'"},
        {ModDocument("", "product='Alpha' release='1.0.0.0' name='Shiny'"), "<mod> missing required attribute 'type'."},
        {ModDocument("", "product='Alpha' release='1.0.0.0' type='mod' name=''"),
         "<mod> missing required attribute 'name'."},
        {ModDocument("", "product='Alpha' type='mod' name='Shiny'"), "<mod> missing required attribute 'release'."},
        {ModDocument("", "product='Alpha' release='1.0.0.0' type='mods' name='Shiny'"),
         "'mods' is an invalid value for attribute 'type' in <mod>"},
        {ModDocument("<parameters></parameters>"), "Playable has parameters tag but contains no params text."},
        {ModDocument("<layer/>"), "<layer> missing required attribute 'name'."},
        {ModDocument("<name locale='en'/>"), "Playable has name tag but contains no name text."},
        {ModDocument("<description>a</description>"), "<description> missing required attribute 'locale'."},
        {ModDocument("<name locale='en'>a</name><name locale='en'>b</name>"),
         "Call m_spPlayable->AddLocalizedName(m_strLocale, m_strName) failed"},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.strDocument);
        // A new fixture for each case, so a refused document can be checked to leave no mod and no
        // ModLayer-Shiny in the release.
        ModFixture fixture;
        LogCapture log;
        EXPECT_FALSE(fixture.ParseOne(rCase.strDocument));
        EXPECT_TRUE(log.Has(rCase.strLogText)) << log.Dump();
        EXPECT_EQ(fixture.AddedCount(), 0u);
        EXPECT_FALSE(fixture.Release("1.0.0.0")->HasNamedLayer("ModLayer-Shiny"));
    }
}

TEST(CModPlayableXMLParser, EveryHandlerRefusesMissingArguments)
{
    const auto spProduct = CProduct::Create();
    const auto spDoc = CXMLEltParse_DocModPlayable::Create(spProduct);
    ASSERT_TRUE(spDoc);
    LogCapture log;
    EXPECT_FALSE(CXMLEltParse_DocModPlayable::Create(nullptr));
    EXPECT_FALSE(CXMLEltParse_mod::Create(nullptr, spProduct));
    EXPECT_FALSE(CXMLEltParse_mod::Create(spDoc, nullptr));
    EXPECT_FALSE(CXMLEltParse_mod_params::Create(spDoc, nullptr, nullptr));
    EXPECT_FALSE(CXMLEltParse_mod_params::Create(spDoc, spProduct, nullptr));
    EXPECT_FALSE(CXMLEltParse_mod_layer::Create(spDoc, nullptr));
    EXPECT_FALSE(CXMLEltParse_mod_name::Create(nullptr, nullptr));
    // The description handler accepts a null playable, while every other call here with a missing
    // required argument returns null and logs that argument's name.
    EXPECT_TRUE(CXMLEltParse_mod_description::Create(spDoc, nullptr));
    // Only these four argument names are checked; one name may have been logged by several of the
    // calls above.
    for (const char* szText : {"spProduct", "spParentParser", "spModPlayable", "spPlayable"})
        EXPECT_TRUE(log.Has(std::string("Handed in NULL ") + szText)) << szText;
}
