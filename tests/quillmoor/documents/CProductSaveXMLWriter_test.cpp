/*
 * Checks the writer for product_save.xml. SaveProduct builds, in memory, a product with one
 * release holding a shared 'base' layer, a save layer made from a hash, and a save playable that
 * uses both. One test writes it and compares the exact text. The other breaks one piece at a time
 * and checks that the write is refused, logged under the product's name, and leaves no file.
 */
#include "quillmoor/documents/CProductSaveXMLWriter.h"

#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CRelease.h"

#include "ProductDocumentFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

const std::string HASH_C = Hash64('c');
const std::string HASH_SAVE = Hash64('e');
const std::string HASH_LAYER = Hash64('f');

// A save's product: one release with a shared layer, the save's own layer and the save.
struct SaveProduct : ProductFolder
{
    // The base layer is made from a directory, and the save layer from a hash and a size above 32
    // bits. The save lists its own layer first, which is the order the save reader expects, and
    // its localised name holds '<' and '>' to exercise escaping.
    SaveProduct()
    {
        spProduct->SetName("Alpha");
        spRelease = CRelease::Create(CQMVersion(CKRString("1.0")), "bin/ext.so", true, spProduct);
        spProduct->AddRelease(spRelease);
        auto spBase = CNamedLayer::Create("base", CLayer::Create(CKRString("/c/base"), CKRString(HASH_C)));
        spSaveLayer = CNamedLayer::Create("save-1", CLayer::CreateFromHash(PathText(pathProductDir), CKRString(HASH_LAYER),
                                                                          5368709120ULL));
        spRelease->AddLayer(spBase);
        spRelease->AddLayer(spSaveLayer);
        spRelease->AddLocale("title", "Alpha");
        spSave = CPlayable::Create("Slot 1", CQMVersion(CKRString("1")), "me", PLAYABLE_TYPE_SAVE, spRelease, CKRString(HASH_SAVE));
        spSave->SetCreateTime("20261214T100304");
        spSave->SetSavedFromPlayableHash(CKRString(HASH_C));
        spSave->SetParameters("p");
        spSave->AddLayer(spSaveLayer);
        spSave->AddLayer(spBase);
        spSave->AddLocalizedName("en", "Slot <1>");
        spRelease->AddPlayable(spSave);
    }

    // Goes through the shared_ptr's raw pointer overload of WriteProductFile.
    bool Write(const std::filesystem::path& pathFile) const
    {
        return CProductSaveXMLWriter::WriteProductFile(spProduct, PathText(pathFile));
    }

    std::shared_ptr<CRelease> spRelease;
    std::shared_ptr<CNamedLayer> spSaveLayer;
    std::shared_ptr<CPlayable> spSave;
};

} // namespace

// Only save-1, the layer made from a hash, is written as a <layer> element; 'base' appears only as
// a reference inside the playable. The locale comes after the playable, the size is written in
// full, and the angle brackets in the name become entities.
TEST(CProductSaveXMLWriter, ListsOnlyTheSaveLayersOfTheRelease)
{
    SaveProduct save;
    const auto pathFile = save.pathProductDir / "product_save.xml";
    ASSERT_TRUE(save.Write(pathFile));
    EXPECT_EQ(TempDir::ReadFile(pathFile),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<product name=\"Alpha\">\n"
              "\t<release version=\"1.0\" updating=\"true\">\n"
              "\t\t<layer hash=\"" + HASH_LAYER + "\" size=\"5368709120\" name=\"save-1\"/>\n"
              "\t\t<playable hash=\"" + HASH_SAVE + "\" owner=\"me\" type=\"save\" name=\"Slot 1\" version=\"1\" "
              "create-time=\"20261214T100304\">\n"
              "\t\t\t<client-playable hash=\"" + HASH_C + "\"/>\n"
              "\t\t\t<parameters>p</parameters>\n"
              "\t\t\t<layer name=\"save-1\"/>\n"
              "\t\t\t<layer name=\"base\"/>\n"
              "\t\t\t<name locale=\"en\">Slot &lt;1&gt;</name>\n"
              "\t\t</playable>\n"
              "\t\t<locale name=\"title\" value=\"Alpha\"/>\n"
              "\t</release>\n"
              "</product>\n");
}

// An existing file is never overwritten: the write fails and the old content stays as it was.
TEST(CProductSaveXMLWriter, RefusesExistingFilesAndWhatCannotBeReadBack)
{
    {
        SaveProduct save;
        const auto pathFile = save.dir.WriteFile("products/Alpha/product_save.xml", "old");
        LogCapture log;
        EXPECT_FALSE(save.Write(pathFile));
        EXPECT_TRUE(log.Has("File '" + pathFile.string() + "' already exists."));
        EXPECT_EQ(TempDir::ReadFile(pathFile), "old");
    }
    {
        LogCapture log;
        EXPECT_FALSE(CProductSaveXMLWriter::WriteProductFile(static_cast<const CProduct*>(nullptr), "x"));
        EXPECT_TRUE(log.Has("Handed in NULL pProduct"));
    }
    const struct
    {
        const char* szWhat;
        void (*change)(SaveProduct&);
    } aCases[] = {
        {"save 'Std' of release 1.0 lacks its own hash or a hashed save layer",
         [](SaveProduct& s) {
             // A standard playable in the release is refused with the same message as a save that
             // lacks a hash, naming the playable 'Std'.
             s.spRelease->AddPlayable(
                 CPlayable::Create("Std", CQMVersion(CKRString("1")), "me", PLAYABLE_TYPE_STANDARD, s.spRelease, CKRString(HASH_C)));
         }},
        {"save 'Slot 1' of release 1.0 lacks its own hash or a hashed save layer",
         [](SaveProduct& s) { s.spSaveLayer->SetLayer(CLayer::Create(CKRString("/c/unhashed"), CKRString())); }},
        {"playable 'Slot 1' of release 1.0 has an empty localised name or locale",
         [](SaveProduct& s) { s.spSave->AddLocalizedName("fr", ""); }},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szWhat);
        // Each case changes a fresh SaveProduct, so one broken piece does not carry into the next
        // case.
        SaveProduct save;
        rCase.change(save);
        const auto pathFile = save.pathProductDir / "product_save.xml";
        LogCapture log;
        EXPECT_FALSE(save.Write(pathFile));
        EXPECT_TRUE(log.Has(std::string("Can't write product 'Alpha': ") + rCase.szWhat)) << log.Dump();
        // A refused product leaves no file behind.
        EXPECT_FALSE(std::filesystem::exists(pathFile));
    }
}
