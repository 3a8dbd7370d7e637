// Filing save playables below ".savelayers" when the product document is written.

#include "quillmoor/documents/CProductXMLWriter.h"

#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CRelease.h"

#include "ProductDocumentFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// The save's hash and its layer's hash. Folders are named by the first 32 characters of one or the
// other: SaveDir uses the save's hash, and the default layer folder uses the layer's hash.
const std::string HASH_SAVE = Hash64('e');
const std::string HASH_LAYER = Hash64('f');

// A product with one release holding one save whose layer folder holds one saved file.
struct SaveModel : ProductFolder
{
    // bInSaveDir: the layer's folder is already the one the save is filed into.
    explicit SaveModel(bool bInSaveDir = false, const std::string& strSaveHash = HASH_SAVE)
    {
        spProduct->SetName("Alpha");
        spRelease = CRelease::Create(CQMVersion(CKRString("1.0")), "bin/ext.so", false, spProduct);
        spProduct->AddRelease(spRelease);
        // With bInSaveDir the layer already sits where filing would put it, so there is nothing to
        // rename. Otherwise it sits in a folder in the product folder named after its own hash.
        pathLayer = bInSaveDir ? SaveDir() : pathProductDir / HASH_LAYER.substr(0, 32);
        // The layer in the save folder is built from its explicit path. The other layer is built
        // from the product folder, its hash and the size 5, and AFiledSaveReadsBack expects that
        // size back.
        auto spLayer = bInSaveDir ? CLayer::Create(PathText(pathLayer), CKRString(HASH_LAYER))
                                  : CLayer::CreateFromHash(PathText(pathProductDir), CKRString(HASH_LAYER), 5);
        // One named layer goes on both the release and the save, so the save's layer is always one
        // that the release lists.
        spNamedLayer = CNamedLayer::Create("save-1", spLayer);
        spRelease->AddLayer(spNamedLayer);
        spSave = CPlayable::Create("Slot 1", CQMVersion(CKRString("1")), "me", PLAYABLE_TYPE_SAVE, spRelease, CKRString(strSaveHash));
        spSave->AddLayer(spNamedLayer);
        spRelease->AddPlayable(spSave);
        // The folder and a file with known text exist on disk, so each test can tell whether the
        // file was moved, kept or left alone.
        fs::create_directories(pathLayer);
        std::ofstream(pathLayer / "slot.sav") << "saved";
    }

    // The file name is taken relative to the product folder. The result is false whenever the
    // writer refuses the model or the target file.
    bool Write(const std::string& strName) const
    {
        return CProductXMLWriter::WriteProductFile(spProduct.get(), PathText(pathProductDir / strName));
    }

    // SaveDir always uses HASH_SAVE, even when the model was built with another save hash, as in
    // the "../../escape" case.
    fs::path SaveDir() const { return pathProductDir / ".savelayers" / HASH_SAVE.substr(0, 32); }

    std::shared_ptr<CRelease> spRelease;
    std::shared_ptr<CNamedLayer> spNamedLayer;
    std::shared_ptr<CPlayable> spSave;
    fs::path pathLayer;
};

} // namespace

TEST(CProductXMLWriter_Saves, FilesEachSaveOnceIntoTheFolderItsHashNames)
{
    SavesSettings settings;
    // This setting makes the writer file saves below ".savelayers".
    CProduct::ms_eSavesLocation = 4;
    SaveModel model;
    LogCapture log;
    ASSERT_TRUE(model.Write("product.xml"));

    // The layer folder is gone and its file now sits in SaveDir, so the save was renamed into
    // place rather than copied.
    EXPECT_FALSE(fs::exists(model.pathLayer));
    EXPECT_EQ(TempDir::ReadFile(model.SaveDir() / "slot.sav"), "saved");
    // A product_save.xml describing the save is written next to the filed files.
    const auto pathSaveFile = model.SaveDir() / "product_save.xml";
    EXPECT_TRUE(fs::is_regular_file(pathSaveFile));
    const CapturedLogLine* pRename =
        log.Find("Renaming '" + model.pathLayer.string() + "' to '" + model.SaveDir().string() + "'");
    ASSERT_NE(pRename, nullptr) << log.Dump();
    EXPECT_EQ(pRename->nLevel, 7);
    // The product document still lists the save.
    EXPECT_NE(TempDir::ReadFile(model.pathProductDir / "product.xml").find("type=\"save\""), std::string::npos);

    // The second write goes to another product file. SaveDir already holds product_save.xml, so
    // the writer logs a skip and the file keeps its earlier text.
    log.Clear();
    const std::string strSaveText = TempDir::ReadFile(pathSaveFile);
    ASSERT_TRUE(model.Write("product2.xml"));
    const CapturedLogLine* pSkip = log.Find("Skipping existing save: " + pathSaveFile.string());
    ASSERT_NE(pSkip, nullptr) << log.Dump();
    EXPECT_EQ(pSkip->nLevel, 7);
    EXPECT_EQ(TempDir::ReadFile(pathSaveFile), strSaveText);
}

TEST(CProductXMLWriter_Saves, FilingNeverDeletesWhatIsAlreadyThere)
{
    SavesSettings settings;
    // Filing also happens under this setting. Each block below starts from a new SaveModel.
    CProduct::ms_eSavesLocation = 5;
    {
        SCOPED_TRACE("the save's own folder");
        // The layer already lives in SaveDir, so the write only adds product_save.xml next to
        // slot.sav and logs no rename.
        SaveModel own(true);
        LogCapture log;
        ASSERT_TRUE(own.Write("product.xml"));
        EXPECT_EQ(TempDir::ReadFile(own.SaveDir() / "slot.sav"), "saved");
        EXPECT_TRUE(fs::is_regular_file(own.SaveDir() / "product_save.xml"));
        EXPECT_FALSE(log.HasSubstring("Renaming"));
    }
    {
        SCOPED_TRACE("an empty folder");
        SaveModel model;
        // An existing but empty SaveDir is still a valid target: the save's file is moved in and
        // its old folder disappears.
        fs::create_directories(model.SaveDir());
        ASSERT_TRUE(model.Write("product.xml"));
        EXPECT_EQ(TempDir::ReadFile(model.SaveDir() / "slot.sav"), "saved");
        EXPECT_FALSE(fs::exists(model.pathLayer));
    }
    {
        SCOPED_TRACE("another save's folder");
        SaveModel model;
        // A foreign file in SaveDir makes the whole write fail at level 1. Both folders keep their
        // files, and product.xml is never created.
        fs::create_directories(model.SaveDir());
        std::ofstream(model.SaveDir() / "other.sav") << "other";
        LogCapture log;
        EXPECT_FALSE(model.Write("product.xml"));
        const CapturedLogLine* pLine = log.Find("Can't file the save in '" + model.pathLayer.string() + "' into '" +
                                                model.SaveDir().string() + "': that folder already holds other content.");
        ASSERT_NE(pLine, nullptr) << log.Dump();
        EXPECT_EQ(pLine->nLevel, 1);
        EXPECT_EQ(TempDir::ReadFile(model.SaveDir() / "other.sav"), "other");
        EXPECT_EQ(TempDir::ReadFile(model.pathLayer / "slot.sav"), "saved");
        EXPECT_FALSE(fs::exists(model.pathProductDir / "product.xml"));
    }
}

TEST(CProductXMLWriter_Saves, NothingIsFiledWhenSavesLiveElsewhereOrTheModelIsRefused)
{
    SavesSettings settings;
    {
        SCOPED_TRACE("saves in the user's folder");
        // Under this setting nothing is filed: the layer stays put and ".savelayers" is never
        // made.
        CProduct::ms_eSavesLocation = 2;
        SaveModel model;
        ASSERT_TRUE(model.Write("product.xml"));
        EXPECT_TRUE(fs::exists(model.pathLayer / "slot.sav"));
        EXPECT_FALSE(fs::exists(model.pathProductDir / ".savelayers"));
    }
    CProduct::ms_eSavesLocation = 4;
    {
        SCOPED_TRACE("a model the reader would refuse");
        SaveModel model;
        // A layer with neither folder nor hash is refused before any filing starts, so nothing
        // moves on disk.
        model.spRelease->AddLayer(CNamedLayer::Create("loose", CLayer::Create()));
        EXPECT_FALSE(model.Write("product.xml"));
        EXPECT_TRUE(fs::exists(model.pathLayer / "slot.sav"));
        EXPECT_FALSE(fs::exists(model.pathProductDir / ".savelayers"));
    }
    {
        SCOPED_TRACE("a save whose description could not be read back");
        SaveModel model;
        // The replacement layer has no hash, so the save has no hashed save layer. The write fails
        // with no file moved, yet SaveDir has been created by then and is left empty.
        model.spNamedLayer->SetLayer(CLayer::Create(PathText(model.pathLayer), CKRString()));
        LogCapture log;
        EXPECT_FALSE(model.Write("product.xml"));
        EXPECT_TRUE(log.Has("Can't write product 'Alpha': save 'Slot 1' of release 1.0 lacks its own hash or a hashed "
                            "save layer"))
            << log.Dump();
        EXPECT_TRUE(fs::exists(model.pathLayer / "slot.sav"));
        EXPECT_TRUE(fs::is_empty(model.SaveDir()));
    }
    {
        SCOPED_TRACE("a save hash that is no hash");
        // A save hash holding path separators fails CLayer::GetDirName. No folder is then made
        // below the product folder.
        SaveModel model(false, "../../escape");
        LogCapture log;
        EXPECT_FALSE(model.Write("product.xml"));
        EXPECT_TRUE(log.Has("Call CLayer::GetDirName(spPlayable->GetHash(), strHashDir) failed")) << log.Dump();
        EXPECT_TRUE(fs::exists(model.pathLayer / "slot.sav"));
        EXPECT_FALSE(fs::exists(model.pathProductDir / ".savelayers"));
    }
}

TEST(CProductXMLWriter_Saves, AFiledSaveReadsBack)
{
    SavesSettings settings;
    CProduct::ms_eSavesLocation = 4;
    SaveModel model;
    // A localised name on the save checks that product_save.xml carries the save's names too.
    model.spSave->AddLocalizedName("en", "Before the bridge");
    ASSERT_TRUE(model.Write("product.xml"));

    // product_save.xml parses as a full product document that yields the product, its release and
    // the save, together with the layer's hash and the size 5 set in SaveModel.
    auto spRead = model.NewProduct();
    ASSERT_TRUE(CProductXMLParser::ParseProductFile(PathText(model.SaveDir() / "product_save.xml"), spRead));
    EXPECT_EQ(spRead->GetName(), "Alpha");
    const auto& spRelease = spRead->GetReleases().at(0);
    const auto& spSave = spRelease->GetPlayables().at(0);
    EXPECT_EQ(spSave->GetHash(), HASH_SAVE.c_str());
    EXPECT_EQ(spSave->GetLocalizedNames(), model.spSave->GetLocalizedNames());
    EXPECT_EQ(spSave->GetSaveLayer()->GetHash(), HASH_LAYER.c_str());
    EXPECT_EQ(spSave->GetSaveLayer()->GetSize(), 5u);
}

// A product file that is there already is refused before any save moves.
TEST(CProductXMLWriter_Saves, AnExistingFileIsRefusedBeforeAnySaveIsFiled)
{
    SavesSettings settings;
    CProduct::ms_eSavesLocation = 4;
    SaveModel model;
    std::ofstream(model.pathProductDir / "product.xml") << "old";
    LogCapture log;
    EXPECT_FALSE(model.Write("product.xml"));
    EXPECT_TRUE(log.Has("File '" + (model.pathProductDir / "product.xml").string() + "' already exists."));
    // The layer has not moved, SaveDir was never created, and the old file keeps its text.
    EXPECT_TRUE(fs::exists(model.pathLayer / "slot.sav"));
    EXPECT_FALSE(fs::exists(model.SaveDir()));
    EXPECT_EQ(TempDir::ReadFile(model.pathProductDir / "product.xml"), "old");
}
