/*
 * Checks the reader for product_save.xml documents against a product already read from
 * product.xml, whose release 1.0 holds only a save and whose release 2.0 is the newest. Each test
 * writes save documents under the product's .savelayers folder and reads them through one of three
 * entry points: ParseProductFile for one file, ParseSavesDirectory for every subfolder, or
 * ParseSavePlayableDirectory for the folder a playable hash names. A save's playables and layers
 * join a release of that product, and its layer names and saved-from links resolve against what
 * that release already holds. LogCapture checks the line each refusal logs. The last tests cover
 * folding save-only releases into the newest one and loading further saves that saved-from links
 * name.
 */
#include "quillmoor/documents/CProductSaveXMLParser.h"

#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CRelease.h"

#include "ProductDocumentFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Content hashes that the reader accepts as valid; their first 32 characters name the folders that
// layers and saves are filed under.
const std::string HASH_BASE = Hash64('b');
const std::string HASH_MAIN = Hash64('c');
const std::string HASH_OLD_SAVE = Hash64('d');
const std::string HASH_OLD_LAYER = Hash64('1');
const std::string HASH_SAVE = Hash64('a');
const std::string HASH_SAVE_LAYER = Hash64('e');

// Release 1.0 holds nothing but a save; 2.0, the newest, a standard playable.
const std::string PRODUCT_XML =
    "<product name='Alpha'>"
    " <release version='1.0'>"
    "  <layer name='old' hash='" + HASH_OLD_LAYER + "' size='3'/>"
    "  <playable hash='" + HASH_OLD_SAVE + "' owner='me' type='save' name='Old' version='1'><layer name='old'/></playable>"
    " </release>"
    " <release version='2.0'>"
    "  <layer name='base' hash='" + HASH_BASE + "' size='10'/>"
    "  <locale name='title' value='Alpha'/>"
    "  <playable hash='" + HASH_MAIN + "' owner='me' type='standard' name='Main' version='2'><layer name='base'/></playable>"
    " </release>"
    "</product>";

// A save as the writer files it: its own layer first, then the layer it was saved from. The
// save layer's hash follows the playable's, so two saves never share a layer.
std::string SaveDocument(const std::string& strVersion, const std::string& strPlayableHash,
                         const std::string& strLayerName = "slot", const std::string& strReleaseExtra = "",
                         const std::string& strProductName = "Alpha")
{
    // Example: for HASH_SAVE the layer hash is 32 'e' characters followed by characters 32 to 63
    // of HASH_SAVE. The first half is the same for every save, so only the copied second half
    // keeps two saves' layers apart. A playable hash shorter than 32 characters would make substr
    // throw.
    const std::string strLayerHash = std::string(32, 'e') + strPlayableHash.substr(32);
    // The playable lists 'base' without the document defining it, so that name must resolve to a
    // layer of the release the save joins; the merge test supplies one through strReleaseExtra
    // because release 1.0 has none. These documents carry updating='maybe' and still read, as the
    // version and name tests show.
    return "<product name='" + strProductName + "'><release version='" + strVersion + "' updating='maybe'>" +
           strReleaseExtra + "<layer name='" + strLayerName + "' hash='" + strLayerHash +
           "' size='7'/>"
           "<playable hash='" + strPlayableHash + "' owner='me' type='save' name='Slot' version='1'>"
           "<layer name='" + strLayerName + "'/><layer name='base'/>"
           "</playable></release></product>";
}

// Every test starts from the product that PRODUCT_XML describes, and tests that run out of order
// still see the same state.
class CProductSaveXMLParserTest : public ::testing::Test
{
protected:
    // Reads PRODUCT_XML with the plain product reader, so each test begins with releases 1.0 and
    // 2.0 and layers 'old' and 'base'. A failed ASSERT here stops the test before its body runs.
    void SetUp() override
    {
        const auto pathFile = folder.dir.WriteFile("products/Alpha/product.xml", PRODUCT_XML);
        ASSERT_TRUE(CProductXMLParser::ParseProductFile(PathText(pathFile), folder.spProduct));
    }

    // Writes strDocument as .savelayers/<strFolder>/product_save.xml inside the product folder and
    // returns that path. ParseProductFile takes the path as given, but ParseSavePlayableDirectory
    // only looks in folders named by a whole playable hash or its first 32 characters.
    CKRString WriteSave(const std::string& strFolder, const std::string& strDocument) const
    {
        return PathText(folder.dir.WriteFile("products/Alpha/.savelayers/" + strFolder + "/product_save.xml",
                                             strDocument));
    }
    CKRString SavesDir() const { return PathText(folder.pathProductDir / ".savelayers"); }
    CKRString ProductPath(const std::string& strRelative) const
    {
        return PathText(folder.pathProductDir / strRelative);
    }
    // Looks up a release by version in the fixture's product; tests expect a null result where a
    // release has been merged away.
    std::shared_ptr<CRelease> Release(const char* szVersion) const
    {
        return folder.spProduct->GetRelease(CQMVersion(szVersion));
    }

    // Declared before folder, so it is constructed before the product folder and destroyed after
    // it.
    SavesSettings settings;
    ProductFolder folder;
};

TEST_F(CProductSaveXMLParserTest, SaveJoinsItsReleaseWithItsLayersInTheSavesFolder)
{
    // The save reader takes save playables even where product.xml readers would skip them.
    CProduct::ms_eSavesLocation = 2;
    // The save's own layer 'slot' comes first in the playable, 'base' is release 2.0's layer from
    // product.xml, and 'extra' is a second layer defined here. Its size, 5368709120, is 5 GiB,
    // above the 4294967295 that a 32-bit count can hold.
    const std::string strDocument =
        "<product name='Alpha'><release version='2.0'>"
        "<layer name='slot' hash='" + HASH_SAVE_LAYER + "' size='7'/>"
        "<layer name='extra' hash='" + Hash64('f') + "' size='5368709120'/>"
        "<playable hash='" + HASH_SAVE + "' owner='me' type='save' name='Slot' version='1'>"
        "<client-playable hash='" + HASH_MAIN + "'/>"
        "<layer name='slot'/><layer name='base'/><layer name='extra'/>"
        "</playable></release></product>";
    // The save folder is named by the first 32 characters of the playable hash, the same prefix
    // its first layer is expected under below.
    ASSERT_TRUE(CProductSaveXMLParser::ParseProductFile(WriteSave(HASH_SAVE.substr(0, 32), strDocument),
                                                        folder.spProduct));

    const auto spRelease = Release("2.0");
    // Main from product.xml plus the save; the save document repeats version 2.0 but joins the
    // existing release instead of adding another.
    ASSERT_EQ(spRelease->GetPlayables().size(), 2u);
    const auto spSave = spRelease->GetPlayableByHash(CKRString(HASH_SAVE));
    ASSERT_TRUE(spSave);
    // The <client-playable> element names HASH_MAIN, so the save's saved-from playable is the
    // standard playable already in the release.
    EXPECT_EQ(spSave->GetSavedFromPlayable(), spRelease->GetPlayableByHash(CKRString(HASH_MAIN)));
    ASSERT_EQ(spSave->GetLayers().size(), 3u);
    // Only the first layer moves to the folder the playable's hash names.
    EXPECT_EQ(spSave->GetLayers()[0]->GetLayer()->GetLayerDir(), ProductPath(".savelayers/" + HASH_SAVE.substr(0, 32)));
    EXPECT_EQ(spSave->GetLayers()[1]->GetLayer()->GetLayerDir(), ProductPath(HASH_BASE.substr(0, 32)));
    // 'extra' is defined by the save document but is not listed first, so it is filed under
    // .savelayers by the prefix of its own hash. 'base' keeps the folder product.xml gave it.
    EXPECT_EQ(spSave->GetLayers()[2]->GetLayer()->GetLayerDir(), ProductPath(".savelayers/" + Hash64('f').substr(0, 32)));
    // Sizes past 32 bits read whole.
    EXPECT_EQ(spSave->GetLayers()[2]->GetLayer()->GetSize(), 5368709120u);
}

// Version 3.0 is in no release, so the save goes into 2.0, the newest. The reader still tries to
// add the release, which fails because 2.0 is already there, yet the read returns true and the
// release count stays at two.
TEST_F(CProductSaveXMLParserTest, VersionNotInProductForcesTheNewestRelease)
{
    LogCapture log;
    ASSERT_TRUE(CProductSaveXMLParser::ParseProductFile(WriteSave("s", SaveDocument("3.0", HASH_SAVE)),
                                                        folder.spProduct));
    EXPECT_TRUE(Release("2.0")->GetPlayableByHash(CKRString(HASH_SAVE)));
    EXPECT_EQ(folder.spProduct->GetReleases().size(), 2u);
    const auto* pWarning = log.Find("Couldn't find version '3.0' in the product so forcing the latest release.");
    ASSERT_NE(pWarning, nullptr);
    // For this warning the level and the channel are checked; the other lines are matched by text
    // only.
    EXPECT_EQ(pWarning->nLevel, 4);
    EXPECT_EQ(pWarning->strChannel, "Quillmoor");
    EXPECT_TRUE(log.Has("Version 2.0 already added."));
    // The refused AddRelease is only logged; it does not fail the read.
    EXPECT_TRUE(log.Has("Call m_spProduct->AddRelease(m_spRelease) failed"));
}

// When a save document gives a different product name, the product's name is replaced and the
// change is logged; the save is not refused.
TEST_F(CProductSaveXMLParserTest, ProductNameChangesWithTheSave)
{
    LogCapture log;
    ASSERT_TRUE(CProductSaveXMLParser::ParseProductFile(
        WriteSave("s", SaveDocument("2.0", HASH_SAVE, "slot", "", "Beta")), folder.spProduct));
    EXPECT_EQ(folder.spProduct->GetName(), "Beta");
    EXPECT_TRUE(log.Has("Product already had name 'Alpha' - changing to 'Beta'"));
}

// Each document breaks one rule, and the file read must return false. It must also log both the
// specific refusal and the line for the failed ParseFile call inside ParseProductFile.
TEST_F(CProductSaveXMLParserTest, RefusedDocumentsFailTheFile)
{
    const struct
    {
        const char* szCase;
        std::string strDocument;
        std::string strLine;
    } aCases[] = {
        {"locale the release has", SaveDocument("2.0", HASH_SAVE, "slot", "<locale name='title' value='x'/>"),
         "Call m_spRelease->AddLocale(strName, strValue) failed"},
        {"layer name the release has", SaveDocument("2.0", HASH_SAVE, "base"),
         "Call m_spRelease->AddLayer(spNamedLayer) failed"},
        {"playable without hash",
         "<product name='Alpha'><release version='2.0'><playable owner='me' type='save' name='S' version='1'>"
         "<layer name='base'/></playable></release></product>",
         "!strLayerHashDir.empty() is false"},
        {"layer hash that names no folder",
         "<product name='Alpha'><release version='2.0'><layer name='x' hash='../../x' size='1'/></release></product>",
         "Refused layer hash '../../x': not 64 lowercase hexadecimal characters"},
        {"unknown release attribute", "<product name='Alpha'><release version='2.0' kind='x'/></product>",
         "Unknown attribute 'kind' for element <release>"},
        {"root other than product", "<product_save name='Alpha'/>", "<product_save> is not a valid top level element"},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szCase);
        LogCapture log;
        // A fresh product is read again from product.xml for each case, so whatever one refused
        // document left behind cannot affect the next.
        const auto spProduct = folder.NewProduct();
        const auto pathProductXML = folder.pathProductDir / "product.xml";
        ASSERT_TRUE(CProductXMLParser::ParseProductFile(PathText(pathProductXML), spProduct));
        // The locale and layer cases fail only because release 2.0 already has a 'title' locale
        // and a 'base' layer; with SaveDocument's default layer name the same document reads.
        EXPECT_FALSE(CProductSaveXMLParser::ParseProductFile(WriteSave("s", rCase.strDocument), spProduct));
        EXPECT_TRUE(log.Has(rCase.strLine)) << log.Dump();
        EXPECT_TRUE(log.Has("Call objParser.ParseFile(rStrFilename) failed"));
    }
}

// With no release to join, not even a newest one, the reader cannot create its release and refuses
// the save, leaving the product without releases. A null product is refused with its own log line.
TEST(CProductSaveXMLParser, ProductWithoutReleasesTakesNoSave)
{
    ProductFolder folder;
    LogCapture log;
    const auto pathFile = folder.dir.WriteFile("s/product_save.xml", SaveDocument("1.0", HASH_SAVE));
    EXPECT_FALSE(CProductSaveXMLParser::ParseProductFile(PathText(pathFile), folder.spProduct));
    EXPECT_TRUE(log.Has("Creation of m_spRelease failed"));
    EXPECT_TRUE(folder.spProduct->GetReleases().empty());
    EXPECT_FALSE(CProductSaveXMLParser::ParseProductFile(PathText(pathFile), nullptr));
    EXPECT_TRUE(log.Has("Handed in NULL spProduct"));
}

TEST_F(CProductSaveXMLParserTest, SavesDirectoryLoadsEverySaveAndPassesOverTheRest)
{
    LogCapture log;
    // A saves folder that does not exist counts as success and logs nothing.
    EXPECT_TRUE(CProductSaveXMLParser::ParseSavesDirectory(ProductPath("none"), folder.spProduct));
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();

    // Entries the scan passes over: a plain file, an empty folder, and a folder whose XML file is
    // not named product_save.xml.
    folder.dir.WriteFile("products/Alpha/.savelayers/plain-file", "x");
    std::filesystem::create_directories(folder.pathProductDir / ".savelayers/empty");
    folder.dir.WriteFile("products/Alpha/.savelayers/loose/other.xml", "<product/>");
    WriteSave("one", SaveDocument("2.0", HASH_SAVE));
    WriteSave("two", SaveDocument("2.0", Hash64('9'), "slot9"));
    // A truncated document: its failure is logged, but the scan still returns true and keeps the
    // two good saves.
    WriteSave("broken", "<product name='Alpha'><release version='2.0'>");
    EXPECT_TRUE(CProductSaveXMLParser::ParseSavesDirectory(SavesDir(), folder.spProduct));

    EXPECT_TRUE(Release("2.0")->GetPlayableByHash(CKRString(HASH_SAVE)));
    EXPECT_TRUE(Release("2.0")->GetPlayableByHash(CKRString(Hash64('9'))));
    EXPECT_TRUE(log.Has("Call CProductSaveXMLParser::ParseProductFile(strFilename, spProduct) failed"));
    // No merging here: the save-only release stays.
    EXPECT_TRUE(Release("1.0"));
    EXPECT_FALSE(CProductSaveXMLParser::ParseSavesDirectory(SavesDir(), nullptr));
}

// When both a folder named by the whole hash and one named by its first 32 characters exist, only
// the whole-hash folder is read, so layer 'whole' appears and 'short' does not.
TEST_F(CProductSaveXMLParserTest, SavePlayableFolderNamedByTheWholeHashComesFirst)
{
    WriteSave(HASH_SAVE, SaveDocument("2.0", HASH_SAVE, "whole"));
    WriteSave(HASH_SAVE.substr(0, 32), SaveDocument("2.0", HASH_SAVE, "short"));
    ASSERT_TRUE(CProductSaveXMLParser::ParseSavePlayableDirectory(SavesDir(), CKRString(HASH_SAVE), folder.spProduct));
    EXPECT_TRUE(Release("2.0")->HasNamedLayer("whole"));
    EXPECT_FALSE(Release("2.0")->HasNamedLayer("short"));

    // With no whole-hash folder present, the folder named by the 32-character prefix is read.
    const std::string strOther = Hash64('8');
    WriteSave(strOther.substr(0, 32), SaveDocument("2.0", strOther, "short8"));
    ASSERT_TRUE(CProductSaveXMLParser::ParseSavePlayableDirectory(SavesDir(), CKRString(strOther), folder.spProduct));
    EXPECT_TRUE(Release("2.0")->HasNamedLayer("short8"));
}

TEST_F(CProductSaveXMLParserTest, SavePlayableDirectoryRefusals)
{
    // A folder named by a short hash is never read, even when it holds a save.
    WriteSave("abc", SaveDocument("2.0", HASH_SAVE));
    // An empty folder under HASH_SAVE's 32-character prefix, for the case where the save folder
    // exists but has no product_save.xml.
    std::filesystem::create_directories(folder.pathProductDir / ".savelayers" / HASH_SAVE.substr(0, 32));
    // For a missing save folder the log names the 32-character path, which is the last place the
    // reader looks.
    const struct
    {
        const char* szCase;
        CKRString strSavesDir;
        std::string strHash;
        std::vector<std::string> vecLines;
    } aCases[] = {
        {"short hash", SavesDir(), "abc", {"IsValidContentHash(rStrPlayableHash.View()) is false"}},
        {"upper-case hash", SavesDir(), std::string(64, 'A'), {"IsValidContentHash(rStrPlayableHash.View()) is false"}},
        {"empty hash", SavesDir(), "", {"!rStrPlayableHash.empty() is false"}},
        {"empty saves folder text", "", HASH_SAVE, {"!rStrSavesDirectory.empty() is false"}},
        {"missing saves folder",
         ProductPath("none"),
         HASH_SAVE,
         {"fs_is_directory(pathSavesDirectory) is false", "Couldn't find directory: " + ProductPath("none").ToStdString()}},
        {"missing save folder",
         SavesDir(),
         Hash64('7'),
         {"fs_is_directory(pathSavePlayable) is false",
          "Couldn't find directory: " + ProductPath(".savelayers/" + Hash64('7').substr(0, 32)).ToStdString()}},
        {"save folder without its document",
         SavesDir(),
         HASH_SAVE,
         {"fs_is_regular_file(pathSaveProductXML) is false"}},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szCase);
        LogCapture log;
        EXPECT_FALSE(
            CProductSaveXMLParser::ParseSavePlayableDirectory(rCase.strSavesDir, CKRString(rCase.strHash), folder.spProduct));
        for (const std::string& rStrLine : rCase.vecLines)
            EXPECT_TRUE(log.Has(rStrLine)) << log.Dump();
    }
    // None of the refusals added the save, even though the 'abc' folder holds a document for
    // HASH_SAVE.
    EXPECT_FALSE(Release("2.0")->GetPlayableByHash(CKRString(HASH_SAVE)));
    EXPECT_FALSE(CProductSaveXMLParser::ParseSavePlayableDirectory(SavesDir(), CKRString(HASH_SAVE), nullptr));
}

// The save is read into 1.0, which afterwards still holds only saves, so the reader folds it into
// 2.0. Release 1.0 leaves the product, and its layers and playables move to 2.0.
TEST_F(CProductSaveXMLParserTest, LoadedSaveFoldsSaveOnlyReleasesIntoTheNewest)
{
    LogCapture log;
    // Held here so the old release and its save outlive their removal from the product, for the
    // identity checks below.
    const auto spOldRelease = Release("1.0");
    const auto spOldSave = spOldRelease->GetPlayableByHash(CKRString(HASH_OLD_SAVE));
    // The save lands in 1.0, which then still holds nothing but saves.
    WriteSave(HASH_SAVE.substr(0, 32), SaveDocument("1.0", HASH_SAVE, "slot", "<layer name='base' directory='b'/>"));
    ASSERT_TRUE(CProductSaveXMLParser::ParseSavePlayableDirectory(SavesDir(), CKRString(HASH_SAVE), folder.spProduct));

    EXPECT_FALSE(Release("1.0"));
    ASSERT_EQ(folder.spProduct->GetReleases().size(), 1u);
    const auto spNewest = Release("2.0");
    EXPECT_TRUE(log.Has("Release 1.0 contains only saves!"));
    EXPECT_TRUE(spNewest->HasNamedLayer("old"));
    EXPECT_TRUE(spNewest->HasNamedLayer("slot"));
    // A name the newest release already has keeps the newest release's layer.
    EXPECT_TRUE(log.Has("Call spFinalRelease->AddLayer(spLayer) failed"));
    EXPECT_EQ(spNewest->GetNamedLayer("base")->GetLayer()->GetHash(), CKRString(HASH_BASE));
    // Moved playables answer for the release that now lists them.
    for (const std::string& rStrHash : {HASH_OLD_SAVE, HASH_SAVE})
    {
        const auto spPlayable = spNewest->GetPlayableByHash(CKRString(rStrHash));
        ASSERT_TRUE(spPlayable) << rStrHash;
        EXPECT_EQ(spPlayable->GetRelease(), spNewest);
    }
    // The moved playable is the same object the old release held, not a copy.
    EXPECT_EQ(spNewest->GetPlayableByHash(CKRString(HASH_OLD_SAVE)), spOldSave);
    // The old release keeps its own lists.
    EXPECT_EQ(spOldRelease->GetPlayables().size(), 2u);
}

// MergeSavesIntoLatestRelease refuses a null product and a product with no releases, which has no
// newest release to merge into. MergeReleases refuses null releases.
TEST(CProductSaveXMLParser, MergeRefusesMissingProductOrRelease)
{
    LogCapture log;
    EXPECT_FALSE(MergeSavesIntoLatestRelease(nullptr));
    EXPECT_FALSE(MergeSavesIntoLatestRelease(CProduct::Create()));
    EXPECT_TRUE(log.Has("spNewestRelease is NULL"));
    EXPECT_FALSE(MergeReleases(nullptr, nullptr));
}

} // namespace

namespace {

// A save of the newest release whose playable was saved from another playable; further
// playables follow it in the release.
std::string SavedFromDocument(const std::string& strPlayableHash, const std::string& strSavedFromHash,
                              const std::string& strMore = "")
{
    // The playable has no layers because these tests need only the <client-playable> link; strMore
    // appends further playables after it in the same release.
    return "<product name='Alpha'><release version='2.0'>"
           "<playable hash='" + strPlayableHash + "' owner='me' type='save' name='S' version='1'>"
           "<client-playable hash='" + strSavedFromHash + "'/></playable>" + strMore + "</release></product>";
}

} // namespace

// Saved-from links to saves not yet loaded load them while the release that names them ends.
TEST_F(CProductSaveXMLParserTest, SavedFromLinksLoadFurtherSaves)
{
    const auto spProduct = CProduct::CreateFromFile(PathText(folder.pathProductDir / "product.xml"));
    ASSERT_TRUE(spProduct->LoadProduct(0));
    const std::string strSecond = Hash64('2');
    // The loaded save joins the release whose playables are being linked, after the ones
    // still to come.
    std::string strMore;
    // Two more playables follow the first, so the save that the link loads must not disturb the
    // playables still waiting to be linked.
    for (const char ch : {'5', '6'})
        strMore += "<playable hash='" + Hash64(ch) + "' owner='me' type='save' name='M' version='1'/>";
    // Save HASH_SAVE is saved from strSecond, which is not in the release yet. When the release
    // ends, the reader loads strSecond's folder, found by its 32-character prefix, and links the
    // chain down to HASH_MAIN.
    WriteSave(HASH_SAVE.substr(0, 32), SavedFromDocument(HASH_SAVE, strSecond, strMore));
    // The second save is saved from the standard playable Main, which ends the chain.
    WriteSave(strSecond.substr(0, 32), SavedFromDocument(strSecond, HASH_MAIN));
    ASSERT_TRUE(CProductSaveXMLParser::ParseSavePlayableDirectory(SavesDir(), CKRString(HASH_SAVE), spProduct));

    const auto spRelease = spProduct->GetRelease(CQMVersion("2.0"));
    const auto spFirst = spRelease->GetPlayableByHash(CKRString(HASH_SAVE));
    const auto spSecond = spRelease->GetPlayableByHash(CKRString(strSecond));
    ASSERT_TRUE(spFirst && spSecond);
    EXPECT_EQ(spFirst->GetSavedFromPlayable(), spSecond);
    EXPECT_EQ(spSecond->GetSavedFromPlayable(), spRelease->GetPlayableByHash(CKRString(HASH_MAIN)));
}

// A save folder whose document holds another playable than its name says cannot make the
// loading go round for ever.
TEST_F(CProductSaveXMLParserTest, ASaveNamingItsOwnFolderIsLoadedOnce)
{
    const auto spProduct = CProduct::CreateFromFile(PathText(folder.pathProductDir / "product.xml"));
    ASSERT_TRUE(spProduct->LoadProduct(0));
    // The folder is named by Hash64('3'), but its document holds playable Hash64('4'), saved from
    // Hash64('3'). Resolving that link would read folder '3' again while it is still being read.
    // The reader refuses that, logs the failed link and keeps playable '4', so the read as a whole
    // succeeds.
    const std::string strFolderHash = Hash64('3');
    WriteSave(strFolderHash.substr(0, 32), SavedFromDocument(Hash64('4'), strFolderHash));
    LogCapture log;
    EXPECT_TRUE(CProductSaveXMLParser::ParseSavePlayableDirectory(SavesDir(), CKRString(strFolderHash), spProduct));
    EXPECT_TRUE(log.Has("!IsSaveBeingLoaded(rStrPlayableHash) is false")) << log.Dump();
    EXPECT_TRUE(log.Has("Call spPlayable->ResolveSavedFromPlayable() failed"));
    EXPECT_TRUE(spProduct->GetRelease(CQMVersion("2.0"))->GetPlayableByHash(CKRString(Hash64('4'))));
}
