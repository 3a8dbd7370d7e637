/*
 * Checks the product document CProductXMLWriter::WriteProductFile writes: its exact text, a
 * byte-for-byte round trip through CProductXMLParser, line ends, tabs and locales that survive a
 * write and a read, refusal to replace a file, and refusal of models the reader would refuse.
 * ProductModel builds one product with two releases, three kinds of layer and three playables
 * inside the temporary product folder it gets from ProductFolder. Each test builds a fresh model,
 * so changes never leak between tests. EXPECTED_DOCUMENT serves both as the output to match and as
 * input for the round trip.
 */
#include "quillmoor/documents/CProductXMLWriter.h"

#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CRelease.h"

#include "ProductDocumentFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Hashes for the base layer, the content layer, Main and Mod. HASH_D shows up twice because Main
// records Mod as the playable it was saved from.
const std::string HASH_A = Hash64('a');
const std::string HASH_B = Hash64('b');
const std::string HASH_C = Hash64('c');
const std::string HASH_D = Hash64('d');

// The writer's layout of the model ProductModel builds.
const std::string EXPECTED_DOCUMENT =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<product name=\"Alpha\">\n"
    "\t<release version=\"1.0\" updating=\"true\">\n"
    "\t\t<extension-path>bin/ext.so</extension-path>\n"
    "\t\t<layer directory=\"layers/base\" hash=\"" + HASH_A + "\" size=\"0\" name=\"base\"/>\n"
    "\t\t<layer directory=\"tools\" name=\"tools\"/>\n"
    "\t\t<layer hash=\"" + HASH_B + "\" size=\"5368709120\" name=\"content\"/>\n"
    "\t\t<playable hash=\"" + HASH_C + "\" owner=\"me\" type=\"standard\" name=\"Main\" version=\"1.2\" "
    "create-time=\"20120131T235959\">\n"
    "\t\t\t<client-playable hash=\"" + HASH_D + "\"/>\n"
    "\t\t\t<parameters>-x \"1\"</parameters>\n"
    "\t\t\t<layer name=\"base\"/>\n"
    "\t\t\t<layer name=\"content\"/>\n"
    "\t\t\t<name locale=\"en\">Tom &amp; Jerry</name>\n"
    "\t\t\t<name locale=\"fr\">Le jeu</name>\n"
    "\t\t\t<description locale=\"de\"/>\n"
    "\t\t\t<description locale=\"en\">Line one\nline two</description>\n"
    "\t\t</playable>\n"
    "\t\t<playable hash=\"" + HASH_D + "\" owner=\"me\" type=\"mod\" name=\"Mod\" version=\"2\">\n"
    "\t\t\t<parameters/>\n"
    "\t\t</playable>\n"
    "\t\t<playable owner=\"me\" type=\"demo\" name=\"Demo\" version=\"1\">\n"
    "\t\t\t<parameters/>\n"
    "\t\t</playable>\n"
    "\t\t<locale name=\"title\" value=\"Alpha &amp; Co\"/>\n"
    "\t</release>\n"
    "\t<release version=\"2.0\">\n"
    "\t\t<extension-path/>\n"
    "\t</release>\n"
    "</product>\n";

// A product with every kind of layer, playable and text the document holds.
struct ProductModel : ProductFolder
{
    // Layers and playables are written in the order they were added here. Names and descriptions
    // are written sorted by locale whatever their order of adding: "fr" goes in before "en" but
    // "en" is written first.
    ProductModel()
    {
        spProduct->SetName("Alpha");
        // The true flag is written as updating="true". Release 2.0 passes false and gets no
        // updating attribute.
        spRelease = CRelease::Create(CQMVersion(CKRString("1.0")), "bin/ext.so", true, spProduct);
        spProduct->AddRelease(spRelease);
        // Three layer kinds. base has a folder and a hash and is written with size="0". tools has
        // only a folder and gets neither hash nor size. content is built from a hash with a size
        // above 32 bits and is written with no directory.
        auto spBase = CNamedLayer::Create("base", CLayer::Create(PathText(pathProductDir / "layers/base"), CKRString(HASH_A)));
        auto spTools = CNamedLayer::Create("tools", CLayer::Create(PathText(pathProductDir / "tools"), CKRString()));
        auto spContent = CNamedLayer::Create("content", CLayer::CreateFromHash(PathText(pathProductDir), CKRString(HASH_B),
                                                                              5368709120ULL));
        spRelease->AddLayer(spBase);
        spRelease->AddLayer(spTools);
        spRelease->AddLayer(spContent);
        // The "&" is written as "&amp;" in the document.
        spRelease->AddLocale("title", "Alpha & Co");

        spMain = AddPlayable("Main", "1.2", PLAYABLE_TYPE_STANDARD, CKRString(HASH_C));
        auto spMod = AddPlayable("Mod", "2", PLAYABLE_TYPE_MOD, CKRString(HASH_D));
        // Demo has an empty hash, so its element has no hash attribute.
        AddPlayable("Demo", "1", PLAYABLE_TYPE_DEMO, "");
        spMain->SetCreateTime("20120131T235959");
        // Being saved from Mod becomes a client-playable element carrying Mod's hash.
        spMain->SetSavedFromPlayable(spMod);
        spMain->SetParameters("-x \"1\"");
        spMain->AddLayer(spBase);
        spMain->AddLayer(spContent);
        spMain->AddLocalizedName("fr", "Le jeu");
        spMain->AddLocalizedName("en", "Tom & Jerry");
        spMain->AddLocalizedDescription("en", "Line one\nline two");
        // An empty description is still written, as an empty element.
        spMain->AddLocalizedDescription("de", "");

        // A release created without an extension path writes an empty extension-path element.
        spProduct->AddRelease(CRelease::Create(CQMVersion(CKRString("2.0")), false, spProduct));
    }

    // Each playable gets the owner "me" and is added to spRelease in call order.
    std::shared_ptr<CPlayable> AddPlayable(const char* szName, const char* szVersion, PlayableType eType,
                                           const CKRString& strHash)
    {
        auto spPlayable = CPlayable::Create(szName, CQMVersion(CKRString(szVersion)), "me", eType, spRelease, strHash);
        spRelease->AddPlayable(spPlayable);
        return spPlayable;
    }

    bool Write(const std::filesystem::path& pathFile) const
    {
        return CProductXMLWriter::WriteProductFile(spProduct.get(), PathText(pathFile));
    }

    std::shared_ptr<CRelease> spRelease;
    std::shared_ptr<CPlayable> spMain;
};

} // namespace

TEST(CProductXMLWriter, WritesTheExactLayout)
{
    ProductModel model;
    const auto pathFile = model.pathProductDir / "product.xml";
    ASSERT_TRUE(model.Write(pathFile));
    EXPECT_EQ(TempDir::ReadFile(pathFile), EXPECTED_DOCUMENT);
}

// EXPECTED_DOCUMENT is parsed and then written to another name. Getting the same bytes back shows
// the writer's layout is the fixed point of a read followed by a write.
TEST(CProductXMLWriter, ADocumentInItsOwnFormReadsAndWritesBackByteForByte)
{
    ProductFolder folder;
    const auto pathIn = folder.dir.WriteFile("products/Alpha/product.xml", EXPECTED_DOCUMENT);
    ASSERT_TRUE(CProductXMLParser::ParseProductFile(PathText(pathIn), folder.spProduct));
    const auto pathOut = folder.pathProductDir / "product.xml.new";
    ASSERT_TRUE(CProductXMLWriter::WriteProductFile(folder.spProduct.get(), PathText(pathOut)));
    EXPECT_EQ(TempDir::ReadFile(pathOut), EXPECTED_DOCUMENT);
}

TEST(CProductXMLWriter, LineEndsAndTabsInEveryTextReadBackWithTheSameHash)
{
    ProductModel model;
    // Main's texts and the release extension get carriage returns, line feeds and tabs. After the
    // write and a parse, Main is found again by HASH_C and compared against the hash
    // AddLineEndTexts returned.
    const CKRString strHash = AddLineEndTexts(*model.spMain, "it");
    ASSERT_TRUE(model.spRelease->SetExtension("bin/\r\n\tx\r", true));
    const auto pathFile = model.pathProductDir / "product.xml";
    ASSERT_TRUE(model.Write(pathFile));

    ProductFolder folder;
    ASSERT_TRUE(CProductXMLParser::ParseProductFile(PathText(pathFile), folder.spProduct));
    const auto spRelease = folder.spProduct->GetReleases().at(0);
    EXPECT_EQ(model.spRelease->GetExtension(), spRelease->GetExtension());
    const auto spRead = spRelease->GetPlayableByHash(CKRString(HASH_C));
    ASSERT_TRUE(spRead);
    ExpectSameTextsAndHash(*model.spMain, strHash, *spRead);
}

TEST(CProductXMLWriter, WritesEveryLocaleOfTheRelease)
{
    ProductModel model;
    model.spRelease->AddLocale("subtitle", "Beta");
    // "<puzzle>" has to be escaped. The whole locale set read back must equal the set in the
    // model.
    model.spRelease->AddLocale("genre", "<puzzle>");
    const auto pathFile = model.pathProductDir / "product.xml";
    ASSERT_TRUE(model.Write(pathFile));
    auto spRead = model.NewProduct();
    ASSERT_TRUE(CProductXMLParser::ParseProductFile(PathText(pathFile), spRead));
    EXPECT_EQ(spRead->GetReleases().at(0)->GetLocales(), model.spRelease->GetLocales());
}

TEST(CProductXMLWriter, NeverReplacesAFile)
{
    ProductModel model;
    const auto pathFile = model.dir.WriteFile("products/Alpha/product.xml", "old");
    LogCapture log;
    // The writer logs its own message and then the failing call, and the old file keeps its text.
    EXPECT_FALSE(model.Write(pathFile));
    EXPECT_TRUE(log.Has("File '" + pathFile.string() + "' already exists."));
    EXPECT_TRUE(log.Has("Call objWriter.WriteProductFile(rStrFilename) failed"));
    EXPECT_EQ(TempDir::ReadFile(pathFile), "old");
}

TEST(CProductXMLWriter, RefusesAModelItsReaderWouldRefuse)
{
    using Change = std::function<void(ProductModel&)>;
    const struct
    {
        const char* szWhat;
        Change change;
    } aCases[] = {
        {"it has no name", [](ProductModel& m) { m.spProduct->SetName(""); }},
        {"a release has no version",
         [](ProductModel& m) { m.spProduct->AddRelease(CRelease::Create(CQMVersion(), false, m.spProduct)); }},
        {"layer 'loose' of release 1.0 has neither a fixed folder nor a hash ('')",
         [](ProductModel& m) { m.spRelease->AddLayer(CNamedLayer::Create("loose", CLayer::Create())); }},
        {"layer 'odd' of release 1.0 has neither a fixed folder nor a hash ('abc')",
         [](ProductModel& m) {
             // The layer's folder is made with false as the second argument and the hash "abc".
             // The message quotes that hash and treats the layer as having neither a fixed folder
             // nor a hash.
             auto spLayer = CLayer::Create(CKRString("/x"), false);
             spLayer->SetHash("abc");
             m.spRelease->AddLayer(CNamedLayer::Create("odd", spLayer));
         }},
        {"playable 'None' of release 1.0 has no type",
         [](ProductModel& m) { m.AddPlayable("None", "1", PLAYABLE_TYPE_COUNT, ""); }},
        {"playable 'Main' of release 1.0 has an empty localised name or locale",
         [](ProductModel& m) { m.spMain->AddLocalizedName("de", ""); }},
        {"playable 'Main' of release 1.0 has an empty localised name or locale",
         [](ProductModel& m) { m.spMain->AddLocalizedName("", "Nameless"); }},
        {"playable 'Main' of release 1.0 has a description without a locale",
         [](ProductModel& m) { m.spMain->AddLocalizedDescription("", "text"); }},
        {"release 1.0 has a locale with an empty name or value",
         [](ProductModel& m) { m.spRelease->AddLocale("empty", ""); }},
        {"playable 'Main' of release 1.0 was saved from a playable without a hash",
         [](ProductModel& m) { m.spMain->SetSavedFromPlayable(m.spRelease->GetPlayables().back()); }},
        {"playable 'Ownerless' of release 1.0 lacks a name, an owner or a version",
         [](ProductModel& m) {
             m.spRelease->AddPlayable(
                 CPlayable::Create("Ownerless", CQMVersion(CKRString("1")), "", PLAYABLE_TYPE_MOD, m.spRelease, ""));
         }},
    };
    // Each case applies one change to a fresh model. The expected message follows the product's
    // name as it stands after the change, so for the nameless case the name shows as "''".
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szWhat);
        ProductModel model;
        rCase.change(model);
        const auto pathFile = model.pathProductDir / "product.xml";
        LogCapture log;
        EXPECT_FALSE(model.Write(pathFile));
        EXPECT_TRUE(log.HasSubstring(std::string("Can't write product '") + model.spProduct->GetName().c_str() +
                                     "': " + rCase.szWhat))
            << log.Dump();
        // A refused model leaves no file behind, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(pathFile));
    }
}
