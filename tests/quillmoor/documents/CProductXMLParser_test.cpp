/*
 * Checks the product.xml reader. Documents are written to a temporary product folder or fed in
 * pieces, then read into a CProduct. The result is checked through the model's getters, through
 * the line each refusal logs, or by writing the product back with CProductXMLWriter and comparing
 * texts. In DOCUMENT_LOCAL mode the reader takes a description file as it stands. In
 * DOCUMENT_FROM_NETWORK mode it also refuses hashes and names that are not plain, ignores chosen
 * layer folders and bounds the document's size. Some tests set CProduct::ms_eSavesLocation and
 * ms_bSkipSavesOutsideProduct, which together decide whether save playables are kept.
 */
#include "quillmoor/documents/CProductXMLParser.h"

#include "quillmoor/documents/CProductXMLWriter.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CRelease.h"

#include "ProductDocumentFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

const std::string HASH_C = Hash64('c');
const std::string HASH_D = Hash64('d');
const std::string HASH_B = Hash64('b');

// Every element and attribute, the value forms the reader must convert, and the repetitions
// whose outcome the model decides.
const std::string FULL_DOCUMENT =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<product name=\"Alpha\">\n"
    "  <release version=\"1.0\" updating=\"TRUE\">\n"
    "    <extension-path>bin/ext.so</extension-path>\n"
    "    <extension-path>other.so</extension-path>\n"
    "    <layer name=\"base\" directory=\"../other/x\" hash=\"HASHA\" size=\"12\"/>\n"
    "    <layer name=\"abs\" directory=\"/opt/layers/a\"/>\n"
    "    <layer name=\"content\" hash=\"" + HASH_B + "\" size=\"5368709120\"/>\n"
    "    <locale name=\"title\" value=\"Alpha &amp; Co\"/>\n"
    "    <playable hash=\"" + HASH_C + "\" owner=\"me\" type=\"standard\" name=\"Main\" version=\"1.2\""
    " create-time=\"20120131T235959\">\n"
    "      <client-playable hash=\"" + HASH_D + "\"/>\n"
    "      <parameters>first</parameters>\n"
    "      <parameters>-x 1</parameters>\n"
    "      <layer name=\"base\"/>\n"
    "      <layer name=\"content\"/>\n"
    "      <layer name=\"base\"/>\n"
    "      <name locale=\"en\">Tom &amp; Jerry</name>\n"
    "      <description locale=\"en\"></description>\n"
    "      <description locale=\"fr\">Une\n ligne</description>\n"
    "    </playable>\n"
    "    <playable hash=\"" + HASH_D + "\" owner=\"me\" type=\"save\" name=\"Saved\" version=\"1\"/>\n"
    "  </release>\n"
    "  <release version=\"2.0\" updating=\"yes\"/>\n"
    "</product>\n";

// Wraps the children in product 'p', release '1', so a case can exercise one element with nothing
// else around it.
std::string InRelease(const std::string& strChildren)
{
    return "<product name='p'><release version='1'>" + strChildren + "</release></product>";
}

// Also defines layer 'base' with a fixed directory and a playable without a hash; the children go
// inside that playable.
std::string InPlayable(const std::string& strChildren)
{
    return InRelease("<layer name='base' directory='d'/>"
                     "<playable owner='o' type='standard' name='n' version='1'>" +
                     strChildren + "</playable>");
}

// Writes the product with the plain writer and returns the file's text, or a marker text if the
// write fails, so two products compare by what the writer makes of them.
CKRString WrittenText(const std::shared_ptr<CProduct>& spProduct, const std::filesystem::path& pathFile)
{
    if (!CProductXMLWriter::WriteProductFile(spProduct.get(), PathText(pathFile)))
        return "(not written)";
    return CKRString(TempDir::ReadFile(pathFile));
}

} // namespace

TEST(CProductXMLParser, ReadsEveryElementOfAFile)
{
    ProductFolder folder;
    const auto pathFile = folder.dir.WriteFile("products/Alpha/product.xml", FULL_DOCUMENT);
    ASSERT_TRUE(CProductXMLParser::ParseProductFile(PathText(pathFile), folder.spProduct));

    const auto& spProduct = folder.spProduct;
    EXPECT_EQ(spProduct->GetName(), "Alpha");
    ASSERT_EQ(spProduct->GetReleases().size(), 2u);
    const auto spRelease = spProduct->GetReleases()[0];
    EXPECT_EQ(spRelease->GetVersion().ToString(), "1.0");
    // 'TRUE' in capitals reads as true, while 'yes' on release 2.0 reads as false.
    EXPECT_TRUE(spRelease->IsUpdating());
    EXPECT_FALSE(spProduct->GetReleases()[1]->IsUpdating());
    // Of the two <extension-path> elements, the first is kept.
    EXPECT_EQ(spRelease->GetExtension(), "bin/ext.so");

    ASSERT_EQ(spRelease->GetLayers().size(), 3u);
    const auto spBase = spRelease->GetLayer("base");
    // A relative directory is resolved from the folder that holds product.xml: products/Alpha plus
    // '../other/x' gives products/other/x. Such a layer has a fixed folder.
    EXPECT_EQ(spBase->GetLayerDir(), PathText(folder.dir / "products/other/x"));
    EXPECT_TRUE(spBase->HasFixedDir());
    // With a directory given, the hash is kept as written even though 'HASHA' is not a valid hash,
    // and the size 12 is not stored.
    EXPECT_EQ(spBase->GetHash(), "HASHA");
    EXPECT_EQ(spBase->GetSize(), 0u);
    EXPECT_EQ(spRelease->GetLayer("abs")->GetLayerDir(), "/opt/layers/a");
    const auto spContent = spRelease->GetLayer("content");
    // A layer with only a hash and a size is filed in the product folder under the hash's first 32
    // characters, and its size keeps all 64 bits.
    EXPECT_EQ(spContent->GetLayerDir(), PathText(folder.pathProductDir / HASH_B.substr(0, 32)));
    EXPECT_FALSE(spContent->HasFixedDir());
    EXPECT_EQ(spContent->GetSize(), 5368709120ULL);

    CKRString strTitle;
    ASSERT_TRUE(spRelease->GetLocale("title", strTitle));
    EXPECT_EQ(strTitle, "Alpha & Co");

    ASSERT_EQ(spRelease->GetPlayables().size(), 2u);
    const auto spMain = spRelease->GetPlayables()[0];
    const auto spSaved = spRelease->GetPlayables()[1];
    EXPECT_EQ(spMain->GetHash(), HASH_C.c_str());
    EXPECT_EQ(spMain->GetOwner(), "me");
    EXPECT_EQ(spMain->GetType(), PLAYABLE_TYPE_STANDARD);
    EXPECT_EQ(spMain->GetVersion().ToString(), "1.2");
    EXPECT_EQ(spMain->GetCreateTimeString(), "20120131T235959");
    // Of the two <parameters> elements, the last is kept, unlike <extension-path>.
    EXPECT_EQ(spMain->GetParameters(), "-x 1");
    std::vector<CKRString> vecLayerNames;
    for (const auto& spNamed : spMain->GetLayers())
        vecLayerNames.push_back(spNamed->GetName());
    // Repeated layer references stay, in document order.
    EXPECT_EQ(vecLayerNames, (std::vector<CKRString>{"base", "content", "base"}));
    EXPECT_EQ(spMain->GetLocalizedNames(), (CPlayable::LocaleMap{{"en", "Tom & Jerry"}}));
    // An empty description is kept for 'en', and the French text keeps its newline and leading
    // blank.
    EXPECT_EQ(spMain->GetLocalizedDescriptions(), (CPlayable::LocaleMap{{"en", ""}, {"fr", "Une\n ligne"}}));
    // The link names a playable after it in the document: it is made when the release ends.
    EXPECT_EQ(spMain->GetSavedFromPlayable(), spSaved);
    EXPECT_EQ(spSaved->GetType(), PLAYABLE_TYPE_SAVE);
}

TEST(CProductXMLParser, PiecesFedOneByOneReadLikeTheWholeFile)
{
    SavesSettings settings;
    CProduct::ms_eSavesLocation = 1; // no save filing when the products are written to compare them
    ProductFolder folder;
    const auto pathFile = folder.dir.WriteFile("products/Alpha/product.xml", FULL_DOCUMENT);
    ASSERT_TRUE(CProductXMLParser::ParseProductFile(PathText(pathFile), folder.spProduct));

    // Each piece size splits elements, attributes and entities at different places.
    for (const std::size_t nPiece : {std::size_t(1), std::size_t(7), std::size_t(1000)})
    {
        SCOPED_TRACE(nPiece);
        // Each size reads into a fresh product, and both products are written with the plain
        // writer, so any difference the splitting made shows up in the output text.
        auto spFed = folder.NewProduct();
        CProductXMLParser objParser(spFed, CProductXMLParser::DOCUMENT_LOCAL);
        ASSERT_TRUE(ParseInPieces(objParser, FULL_DOCUMENT, nPiece));
        const std::string strPiece = std::to_string(nPiece);
        EXPECT_EQ(WrittenText(spFed, folder.dir / ("fed" + strPiece + ".xml")),
                  WrittenText(folder.spProduct, folder.dir / ("file" + strPiece + ".xml")));
    }
}

TEST(CProductXMLParser, RefusesWhatTheDocumentDoesNotAllow)
{
    // A local document accepts a bad hash when a directory is also given (see 'HASHA' above). With
    // only a hash and a size, the layer cannot be created from it.
    const std::string strBadHash = "ABC";
    const struct
    {
        std::string strDocument;
        std::string strLogText;
    } aCases[] = {
        {"<products name='p'/>", "<products> is not a valid top level element"},
        {"<product name='p'><foo/></product>", "<foo> is not a valid child of <product>"},
        {InRelease("<foo/>"), "<foo> is not a valid child of <release>"},
        {InPlayable("<foo/>"), "<foo> is not a valid child of <playable>"},
        {InRelease("<locale name='a' value='b'><x/></locale>"), "<locale> does not support child elements."},
        {InPlayable("<layer name='base'><x/></layer>"), "<layer> does not support child elements."},
        {"<product name='p' id='1'/>", "Unknown attribute 'id' for element <product>"},
        {"<product name='p'><release version='1' beta='x'/></product>", "Unknown attribute 'beta' for element <release>"},
        {InRelease("<layer name='a' path='d'/>"), "Unknown attribute 'path' for element <layer>"},
        {InRelease("<locale name='a' value='b' lang='x'/>"), "Unknown attribute 'lang' for element <locale>"},
        {InRelease("<playable owner='o' type='mod' name='n' version='1' size='1'/>"),
         "Unknown attribute 'size' for element <playable>"},
        {InPlayable("<name locale='en' lang='x'>x</name>"), "Unknown attribute 'lang' for element <name>"},
        {InPlayable("<description locale='en' lang='x'/>"), "Unknown attribute 'lang' for element <description>"},
        {InPlayable("<client-playable hash='h' x='1'/>"), "Unknown attribute 'x' for element <client-playable>"},
        {InPlayable("<layer name='base' x='1'/>"), "Unknown attribute 'x' for element <layer>"},
        {InRelease("<extension-path x='1'/>"), "Element 'extension-path' takes no attributes"},
        {InPlayable("<parameters a='1'/>"), "Element 'parameters' takes no attributes"},
        {"<product name=''/>", "<product> missing required attribute 'name'."},
        {"<product/>", "<product> missing required attribute 'name'."},
        {"<product name='p'><release version='' updating='true'/></product>",
         "<release> missing required attribute 'version'."},
        {InRelease("<layer directory='d'/>"), "<layer> missing required attribute 'name'."},
        {InRelease("<locale name='a'/>"), "<locale> missing required attribute 'value'."},
        {InRelease("<locale value='a' name=''/>"), "<locale> missing required attribute 'name'."},
        {InRelease("<playable type='standard' name='n' version='1'/>"), "<playable> missing required attribute 'owner'."},
        {InRelease("<playable owner='o' type='' name='n' version='1'/>"), "<playable> missing required attribute 'type'."},
        {InRelease("<playable owner='o' type='mod' version='1'/>"), "<playable> missing required attribute 'name'."},
        {InRelease("<playable owner='o' type='mod' name='n'/>"), "<playable> missing required attribute 'version'."},
        {InPlayable("<name>x</name>"), "<name> missing required attribute 'locale'."},
        {InPlayable("<description locale=''>x</description>"), "<description> missing required attribute 'locale'."},
        {InPlayable("<client-playable/>"), "<client-playable> missing required attribute 'hash'."},
        {InPlayable("<layer name=''/>"), "<layer> missing required attribute 'name'."},
        {InRelease("<layer name='a' hash='" + HASH_B + "'/>"),
         "<layer> requires attribute 'directory' or attributes 'hash' and 'size'."},
        {InRelease("<layer name='a' size='1'/>"), "<layer> requires attribute 'directory' or attributes 'hash' and 'size'."},
        {InRelease("<layer name='a' directory='d' size='12abc'/>"), "Invalid value '12abc' for attribute 'size' in <layer>"},
        {InRelease("<layer name='a' hash='" + HASH_B + "' size='-1'/>"), "Invalid value '-1' for attribute 'size' in <layer>"},
        {InRelease("<layer name='a' hash='" + HASH_B + "' size='18446744073709551616'/>"),
         "Invalid value '18446744073709551616' for attribute 'size' in <layer>"},
        {InRelease("<layer name='a' hash='" + strBadHash + "' size='1'/>"), "Creation of spLayer failed"},
        {InRelease("<playable owner='o' type='Standard' name='n' version='1'/>"),
         "'Standard' is an invalid value for attribute 'type' in <playable>"},
        {InRelease("<playable owner='o' type='mod' name='n' version='1' create-time='2012-01-31 23:59:59'/>"),
         "'2012-01-31 23:59:59' is an invalid value for attribute 'create-time' in <playable>"},
        {InPlayable("<name locale='en'></name>"), "Playable has name tag but contains no name text."},
        {InRelease("<layer name='a' directory='d'/><layer name='a' directory='e'/>"),
         "Call m_spRelease->AddLayer(spNamedLayer) failed"},
        {InRelease("<locale name='a' value='b'/><locale name='a' value='c'/>"),
         "Call m_spRelease->AddLocale(strName, strValue) failed"},
        {InPlayable("<name locale='en'>a</name><name locale='en'>b</name>"),
         "Call m_spPlayable->AddLocalizedName(m_strLocale, m_strName) failed"},
        {InPlayable("<description locale='en'>a</description><description locale='en'>b</description>"),
         "Call m_spPlayable->AddLocalizedDescription(m_strLocale, m_strDescription) failed"},
        {"<product name='p'><release version='1'/><release version='1'/></product>",
         "Call m_spProduct->AddRelease(m_spRelease) failed"},
    };
    // Among the cases: an empty attribute counts as missing, the type value is case-sensitive so
    // 'Standard' is refused, and 18446744073709551616 is 2^64, one past the largest 64-bit size,
    // so it is refused. Repeated layers, locales, names, descriptions and releases are refused by
    // the model's Add calls.
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.strDocument);
        ProductFolder folder;
        LogCapture log;
        EXPECT_FALSE(folder.Parse(rCase.strDocument));
        EXPECT_TRUE(log.Has(rCase.strLogText)) << log.Dump();
    }
}

// A playable whose <client-playable> names itself is refused in both modes, while two playables
// naming each other are accepted.
TEST(CProductXMLParser, ClientPlayableLinksAreNeverCycles)
{
    const auto Playable = [](const std::string& strHash, const std::string& strClient) {
        return "<playable hash='" + strHash + "' owner='o' type='save' name='n" + strHash.substr(0, 1) +
               "' version='1'><client-playable hash='" + strClient + "'/><layer name='base'/></playable>";
    };
    for (const auto eSource : {CProductXMLParser::DOCUMENT_LOCAL, CProductXMLParser::DOCUMENT_FROM_NETWORK})
    {
        SCOPED_TRACE(eSource);
        const SavesSettings settings;
        // In the librarian test, location 0 keeps save playables, so both saves here are read.
        CProduct::ms_eSavesLocation = 0;
        std::weak_ptr<CProduct> wpProduct;
        {
            ProductFolder folder;
            LogCapture log;
            EXPECT_FALSE(folder.Parse(InRelease("<layer name='base' hash='" + HASH_B + "' size='1'/>" +
                                                Playable(HASH_C, HASH_C)),
                                      eSource));
            EXPECT_TRUE(log.Has("Invalid value '" + HASH_C + "' for attribute 'hash' in <client-playable>"))
                << log.Dump();

            // Two saves naming each other read, and go when their product goes.
            ProductFolder pair;
            ASSERT_TRUE(pair.Parse(InRelease("<layer name='base' hash='" + HASH_B + "' size='1'/>" +
                                             Playable(HASH_C, HASH_D) + Playable(HASH_D, HASH_C)),
                                   eSource));
            const auto& vecPlayables = pair.spProduct->GetReleases().at(0)->GetPlayables();
            ASSERT_EQ(2u, vecPlayables.size());
            EXPECT_EQ(vecPlayables[1], vecPlayables[0]->GetClientPlayable());
            wpProduct = pair.spProduct;
            std::weak_ptr<CPlayable> wpPlayable = vecPlayables[0];
            // Dropping the only outside owner of the product frees the playables at once, so the
            // mutual links do not keep each other alive.
            pair.spProduct.reset();
            EXPECT_TRUE(wpPlayable.expired());
        }
        // Once the folder scope ends, nothing holds the product either.
        EXPECT_TRUE(wpProduct.expired());
    }
}

TEST(CProductXMLParser, KeepsWhatWasReadBeforeARefusal)
{
    ProductFolder folder;
    // Release 1 ends and is kept. Release 2 fails on the nested <release>, so it is never added,
    // and release 3 is never read.
    EXPECT_FALSE(folder.Parse("<product name='p'><release version='1'/><release version='2'><release/></release>"
                              "<release version='3'/></product>"));
    ASSERT_EQ(folder.spProduct->GetReleases().size(), 1u);
    EXPECT_EQ(folder.spProduct->GetReleases()[0]->GetVersion().ToString(), "1");
}

TEST(CProductXMLParser, DropsOnlyThePlayableWhoseLayerIsUnknown)
{
    ProductFolder folder;
    LogCapture log;
    // 'early' names layer 'late' before the document defines it, so only that playable is dropped,
    // with three log lines. 'other' comes after the layer and is kept, and the read as a whole
    // succeeds.
    ASSERT_TRUE(folder.Parse(InRelease("<playable hash='" + HASH_C + "' owner='o' type='standard' name='early' version='1'>"
                                       "<layer name='late'/></playable>"
                                       "<layer name='late' directory='l'/>"
                                       "<playable owner='o' type='standard' name='other' version='1'>"
                                       "<layer name='late'/></playable>")));
    const auto& vecPlayables = folder.spProduct->GetReleases().at(0)->GetPlayables();
    ASSERT_EQ(vecPlayables.size(), 1u);
    EXPECT_EQ(vecPlayables[0]->GetName(), "other");
    EXPECT_TRUE(log.Has("spNamedLayer is NULL"));
    EXPECT_TRUE(log.Has("Couldn't resolve layer 'late'"));
    EXPECT_TRUE(log.Has("Skipping playable because of parse errors. release=1 name=early hash=" + HASH_C));
}

// In this table, save playables are dropped only when skipping is on and the saves location is 2
// or 9. Locations 4, 5 and 0 keep them, and so does 2 with skipping off. When they are dropped,
// both the autosave and the save go and the demo stays; only the hashed autosave's line is
// checked, at level 4.
TEST(CProductXMLParser, SavesAreLeftOutOnlyByTheLibrarianWhenNotInTheProduct)
{
    const struct
    {
        int eSavesLocation;
        bool bSkipSaves;
        bool bKept;
    } aCases[] = {
        {4, true, true}, {5, true, true}, {0, true, true}, {2, true, false}, {9, true, false}, {2, false, true},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(testing::Message() << rCase.eSavesLocation << " " << rCase.bSkipSaves);
        SavesSettings settings;
        CProduct::ms_eSavesLocation = rCase.eSavesLocation;
        CProductXMLParser::ms_bSkipSavesOutsideProduct = rCase.bSkipSaves;
        ProductFolder folder;
        LogCapture log;
        ASSERT_TRUE(folder.Parse(InRelease("<playable hash='" + HASH_C + "' owner='o' type='autosave' name='a' version='1'/>"
                                           "<playable owner='o' type='save' name='s' version='1'/>"
                                           "<playable owner='o' type='demo' name='d' version='1'/>")));
        EXPECT_EQ(folder.spProduct->GetReleases().at(0)->GetPlayables().size(), rCase.bKept ? 3u : 1u);
        const std::string strSkipped = "Skipping save playable named 'a' with hash '" + HASH_C +
                                       "' because the loading of this product (p) says saves are not in the product.";
        const CapturedLogLine* pLine = log.Find(strSkipped);
        EXPECT_EQ(pLine != nullptr, !rCase.bKept);
        if (pLine)
        {
            EXPECT_EQ(pLine->nLevel, 4);
        }
    }
}

// From the network, a layer with a hash and a size goes under the hash's 32-character prefix
// whatever 'directory' says, and the directory is ignored with a level-4 warning.
TEST(CProductXMLParser, NetworkDocumentsNeverChooseALayerFolder)
{
    const std::string strLayers = "<layer name='a' directory='/etc' hash='" + HASH_B + "' size='3'/>";
    ProductFolder folder;
    LogCapture log;
    ASSERT_TRUE(folder.Parse(InRelease(strLayers), CProductXMLParser::DOCUMENT_FROM_NETWORK));
    const auto spLayer = folder.spProduct->GetReleases().at(0)->GetLayer("a");
    EXPECT_EQ(spLayer->GetLayerDir(), PathText(folder.pathProductDir / HASH_B.substr(0, 32)));
    EXPECT_FALSE(spLayer->HasFixedDir());
    EXPECT_EQ(spLayer->GetSize(), 3u);
    const CapturedLogLine* pWarning = log.Find("Ignoring attribute 'directory' ('/etc') of <layer> 'a' from the network.");
    ASSERT_NE(pWarning, nullptr) << log.Dump();
    EXPECT_EQ(pWarning->nLevel, 4);

    // A directory alone, and a directory with a hash but no size, both lack the pair that lets the
    // reader ignore the directory, so the document is refused.
    for (const std::string& strLayer :
         {std::string("<layer name='a' directory='/etc'/>"), "<layer name='a' directory='x' hash='" + HASH_B + "'/>"})
    {
        ProductFolder refused;
        LogCapture refusal;
        EXPECT_FALSE(refused.Parse(InRelease(strLayer), CProductXMLParser::DOCUMENT_FROM_NETWORK));
        EXPECT_TRUE(refusal.Has("<layer> 'a' from the network gives attribute 'directory' without attributes 'hash' and "
                                "'size'."))
            << refusal.Dump();
    }
}

// From the network, texts that would become paths or folder names are refused: product names with
// '..' or '/', short or upper-case hashes, and client-playable hashes like '../../x'.
TEST(CProductXMLParser, NetworkDocumentsNameOnlyRealHashesAndPlainProductNames)
{
    const std::string strUpper = Hash64('A');
    const struct
    {
        std::string strDocument;
        std::string strLogText;
    } aCases[] = {
        {"<product name='../x'/>", "Invalid value '../x' for attribute 'name' in <product>"},
        {"<product name='a/b'/>", "Invalid value 'a/b' for attribute 'name' in <product>"},
        {InRelease("<playable hash='abc' owner='o' type='mod' name='n' version='1'/>"),
         "Invalid value 'abc' for attribute 'hash' in <playable>"},
        {InRelease("<playable hash='" + strUpper + "' owner='o' type='mod' name='n' version='1'/>"),
         "Invalid value '" + strUpper + "' for attribute 'hash' in <playable>"},
        {InRelease("<playable owner='o' type='mod' name='n' version='1'><client-playable hash='../../x'/></playable>"),
         "Invalid value '../../x' for attribute 'hash' in <client-playable>"},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.strDocument);
        ProductFolder network;
        LogCapture log;
        EXPECT_FALSE(network.Parse(rCase.strDocument, CProductXMLParser::DOCUMENT_FROM_NETWORK));
        EXPECT_TRUE(log.Has(rCase.strLogText)) << log.Dump();
        // A local description file is read as it stands; such texts are checked where they
        // would become paths.
        ProductFolder local;
        EXPECT_TRUE(local.Parse(rCase.strDocument));
    }
    // An upper-case layer hash is refused from the network in the same way.
    ProductFolder network;
    LogCapture log;
    EXPECT_FALSE(network.Parse(InRelease("<layer name='a' hash='" + strUpper + "' size='1'/>"),
                               CProductXMLParser::DOCUMENT_FROM_NETWORK));
    EXPECT_TRUE(log.Has("Invalid value '" + strUpper + "' for attribute 'hash' in <layer>"));
}

TEST(CProductXMLParser, ATruncatedNetworkDocumentFails)
{
    const std::string strDocument = "<product name='p'><release version='1'><layer name='a' hash='" + HASH_B +
                                    "' size='3'/></release><release version='2'/></product>";
    const std::size_t nAfterFirstRelease = strDocument.find("<release version='2'");
    const std::size_t nAfterSecondRelease = strDocument.find("</product>");
    // Cut 10 falls inside the <product> tag, and cut 40 comes just after '<release version='1'>'
    // (18 plus 21 characters), so no release has ended. Cut nAfterFirstRelease keeps release 1.
    // size()-1 drops only the final '>' of '</product>', so both releases have ended and the read
    // still fails.
    for (const std::size_t nCut : {std::size_t(10), std::size_t(40), nAfterFirstRelease, strDocument.size() - 1})
    {
        SCOPED_TRACE(nCut);
        ProductFolder folder;
        CProductXMLParser objParser(folder.spProduct, CProductXMLParser::DOCUMENT_FROM_NETWORK);
        EXPECT_FALSE(ParseInPieces(objParser, strDocument.substr(0, nCut), 16));
        // Releases that ended before the cut stay; the caller throws the product away.
        const std::size_t nEnded = nCut >= nAfterSecondRelease ? 2u : nCut >= nAfterFirstRelease ? 1u : 0u;
        EXPECT_EQ(folder.spProduct->GetReleases().size(), nEnded);
    }
    ProductFolder folder;
    CProductXMLParser objParser(folder.spProduct, CProductXMLParser::DOCUMENT_FROM_NETWORK);
    // The whole document, fed in pieces of 16 bytes, reads and keeps both releases.
    ASSERT_TRUE(ParseInPieces(objParser, strDocument, 16));
    EXPECT_EQ(folder.spProduct->GetReleases().size(), 2u);
}

// Text fed to a network parser is counted as it arrives and refused once it passes
// MAX_NETWORK_DOCUMENT_SIZE, which the log gives as 67108864 bytes.
TEST(CProductXMLParser, NetworkDocumentsAreBounded)
{
    const std::string strStart = "<product name='p'>";
    ProductFolder folder;
    LogCapture log;
    CProductXMLParser objParser(folder.spProduct, CProductXMLParser::DOCUMENT_FROM_NETWORK);
    ASSERT_TRUE(objParser.StartParsing("CWC-Product-XML"));
    void* pvBuffer = objParser.GetParseBuffer(static_cast<int>(strStart.size()));
    std::memcpy(pvBuffer, strStart.data(), strStart.size());
    ASSERT_TRUE(objParser.ParseLastBuffer(static_cast<int>(strStart.size()), false));

    // Blanks inside <product> are harmless in themselves; only their amount is refused.
    const int nRest = static_cast<int>(CProductXMLParser::MAX_NETWORK_DOCUMENT_SIZE - strStart.size()) + 1;
    pvBuffer = objParser.GetParseBuffer(nRest);
    ASSERT_NE(pvBuffer, nullptr);
    std::memset(pvBuffer, ' ', static_cast<std::size_t>(nRest));
    EXPECT_FALSE(objParser.ParseLastBuffer(nRest, false));
    EXPECT_TRUE(log.Has("Product document CWC-Product-XML from the network is larger than 67108864 bytes."));

    // Fed through the framework's own calls the bound holds all the same.
    CProductXMLParser objBaseFed(folder.NewProduct(), CProductXMLParser::DOCUMENT_FROM_NETWORK);
    // The same steps made through a CTobbleParser reference must hit the same limit.
    CTobbleParser& rBase = objBaseFed;
    ASSERT_TRUE(rBase.StartParsing("CWC-Product-XML-2"));
    pvBuffer = rBase.GetParseBuffer(static_cast<int>(strStart.size()));
    std::memcpy(pvBuffer, strStart.data(), strStart.size());
    ASSERT_TRUE(rBase.ParseLastBuffer(static_cast<int>(strStart.size()), false));
    pvBuffer = rBase.GetParseBuffer(nRest);
    ASSERT_NE(pvBuffer, nullptr);
    std::memset(pvBuffer, ' ', static_cast<std::size_t>(nRest));
    EXPECT_FALSE(rBase.ParseLastBuffer(nRest, false));
    EXPECT_TRUE(log.Has("Product document CWC-Product-XML-2 from the network is larger than 67108864 bytes."));

    // A file from the network is measured before it is read.
    const auto pathBig = folder.dir / "big.xml";
    folder.dir.WriteFile("big.xml", strStart);
    // resize_file extends the file with zero bytes until it is one byte past the limit.
    std::filesystem::resize_file(pathBig, CProductXMLParser::MAX_NETWORK_DOCUMENT_SIZE + 1);
    CProductXMLParser objFileParser(folder.NewProduct(), CProductXMLParser::DOCUMENT_FROM_NETWORK);
    EXPECT_FALSE(objFileParser.ParseFile(PathText(pathBig)));
}

// A null product and a missing file are both refused. The missing file shows up as the failed
// ParseFile call inside ParseProductFile.
TEST(CProductXMLParser, ParseProductFileReportsWhatFailed)
{
    ProductFolder folder;
    {
        LogCapture log;
        EXPECT_FALSE(CProductXMLParser::ParseProductFile(PathText(folder.pathProductDir / "product.xml"), nullptr));
        EXPECT_TRUE(log.Has("Handed in NULL spProduct"));
    }
    LogCapture log;
    EXPECT_FALSE(CProductXMLParser::ParseProductFile(PathText(folder.pathProductDir / "missing.xml"), folder.spProduct));
    EXPECT_TRUE(log.Has("Call objParser.ParseFile(rStrFilename) failed"));
}
