// Writing each save's save_playable.xml into its own folder below the user's saves folder.

#include "quillmoor/documents/CSavePlayableXMLWriter.h"

#include "quillmoor/documents/CSavePlayableXMLParser.h"

#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CRelease.h"

#include "ProductDocumentFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Every document the writer produces is expected to begin with exactly this declaration line,
// including its trailing newline.
const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

CQMVersion Version(const char* szText)
{
    return CQMVersion(CKRString(szText));
}

// A product with one release: a standard playable on a base layer, and a save of it whose
// own layer is the folder "Quick" below the saves folder.
struct SaveModel
{
    // The steps run in this order because each object must exist before it is linked to the next.
    // The release joins the product, the Base layer joins the release, and the standard playable
    // takes that layer. Then one save is added whose own layer folder is Saves/Quick, so its file
    // lands at Saves/Quick/save_playable.xml.
    SaveModel()
    {
        spProduct->SetName("Alpha");
        spRelease = CRelease::Create(Version("1.0.0.0"), false, spProduct);
        spProduct->AddRelease(spRelease);
        spBase = CNamedLayer::Create("Base", CLayer::Create(PathText(dir / "content/base"), CKRString()));
        spRelease->AddLayer(spBase);
        spMain =
            CPlayable::Create("Main", Version("1.2"), "me", PLAYABLE_TYPE_STANDARD, "-std", spRelease, CKRString());
        spMain->AddLayer(spBase);
        spRelease->AddPlayable(spMain);
        spSave = AddSave(PLAYABLE_TYPE_SAVE, "Slot 1", pathSaves / "Quick");
    }

    // A save of the standard playable with the same parameters, its own layer first.
    std::shared_ptr<CPlayable> AddSave(PlayableType eType, const char* szName, const fs::path& pathLayerDir,
                                       const char* szVersion = "3") const
    {
        // The layer name comes from the last folder name, so Saves/Quick gives "SaveLayer-Quick"
        // and Saves/Auto gives "SaveLayer-Auto". Each save therefore has a distinct layer in the
        // release.
        auto spNamedLayer = CNamedLayer::Create(CKRString("SaveLayer-" + pathLayerDir.filename().string()),
                                                CLayer::Create(PathText(pathLayerDir), CKRString()));
        spRelease->AddLayer(spNamedLayer);
        auto spNew = CPlayable::Create(szName, Version(szVersion), CKRString(), eType, "-std", spRelease, CKRString());
        // The writer compares the save's layers against this playable. It expects the save to have
        // exactly one layer of its own followed by the playable's layers. Here that is the save's
        // layer plus Base, against Main's one layer.
        spNew->SetSavedFromPlayable(spMain);
        spNew->AddLayer(spNamedLayer);
        spNew->AddLayer(spBase);
        spRelease->AddPlayable(spNew);
        return spNew;
    }

    // Walks the whole product and writes a file for every save found below the saves folder.
    bool WriteAll() const { return CSavePlayableXMLWriter::WriteSavesDirectory(spProduct.get(), PathText(pathSaves)); }
    // Writes only the model's one save, which lets a test see that save's failure directly as the
    // return value.
    bool WriteSave() const { return CSavePlayableXMLWriter::WriteSavePlayableFile(spSave.get(), PathText(pathSaves)); }
    fs::path SaveFile() const { return File(spSave); }
    static fs::path File(const std::shared_ptr<CPlayable>& spPlayable)
    {
        // The document is always named save_playable.xml and lies directly in the save layer's
        // folder.
        return fs::path(spPlayable->GetSaveLayer()->GetLayerDir().ToStdString()) / "save_playable.xml";
    }

    // dir is declared before pathSaves because members are initialised in declaration order, and
    // pathSaves is built from dir.
    TempDir dir;
    fs::path pathSaves = dir / "Saves";
    // The product is created in the member initialiser, so the constructor body can already name
    // it and add releases to it.
    std::shared_ptr<CProduct> spProduct = CProduct::Create();
    std::shared_ptr<CRelease> spRelease;
    std::shared_ptr<CNamedLayer> spBase;
    std::shared_ptr<CPlayable> spMain;
    std::shared_ptr<CPlayable> spSave;
    // A release outside the product, kept alive for the playables linked to it.
    std::shared_ptr<CRelease> spOtherRelease;
};

} // namespace

TEST(CSavePlayableXMLWriter, WritesWhatTheSaveAddsToThePlayableItWasSavedFrom)
{
    // Each case starts a fresh model, applies its change, writes every save, and compares the
    // complete file text with the expected document.
    const struct
    {
        const char* szWhat;
        void (*change)(SaveModel&);
        std::string strDocument;
    } aCases[] = {
        {"everything a save can add; texts sorted by locale and escaped once",
         [](SaveModel& m) {
             m.spSave->SetCreateTime("20261214T100304");
             m.spSave->SetParameters("-load <slot> & go");
             // fr is added before en, yet the expected document lists en first. This shows that
             // names are written sorted by locale, not in the order they were added.
             m.spSave->AddLocalizedName("fr", "Partie & co");
             m.spSave->AddLocalizedName("en", "Game & co");
             // An empty description is still written, as a self-closing element, rather than being
             // dropped.
             m.spSave->AddLocalizedDescription("en", "");
             m.spSave->AddLocalizedDescription("de", "Beschreibung");
         },
         DECLARATION + "<save product=\"Alpha\" type=\"save\" name=\"Slot 1\" version=\"3\" "
                       "create-time=\"20261214T100304\">\n"
                       "\t<playable release=\"1.0.0.0\" name=\"Main\" version=\"1.2\"/>\n"
                       "\t<params>-load &lt;slot&gt; &amp; go</params>\n"
                       "\t<name locale=\"en\">Game &amp; co</name>\n"
                       "\t<name locale=\"fr\">Partie &amp; co</name>\n"
                       "\t<description locale=\"de\">Beschreibung</description>\n"
                       "\t<description locale=\"en\"/>\n"
                       "</save>\n"},
        {"nothing added: parameters taken over, no create time, no texts", [](SaveModel&) {},
         DECLARATION + "<save product=\"Alpha\" type=\"save\" name=\"Slot 1\" version=\"3\">\n"
                       "\t<playable release=\"1.0.0.0\" name=\"Main\" version=\"1.2\"/>\n"
                       "</save>\n"},
        // An empty element reads back as empty parameters, not as the saved-from playable's.
        {"parameters emptied", [](SaveModel& m) { m.spSave->SetParameters(""); },
         DECLARATION + "<save product=\"Alpha\" type=\"save\" name=\"Slot 1\" version=\"3\">\n"
                       "\t<playable release=\"1.0.0.0\" name=\"Main\" version=\"1.2\"/>\n"
                       "\t<params/>\n"
                       "</save>\n"},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szWhat);
        SaveModel model;
        rCase.change(model);
        // Capturing starts only after the change, so the checks below see messages from the write
        // alone.
        LogCapture log;
        ASSERT_TRUE(model.WriteAll());
        EXPECT_EQ(TempDir::ReadFile(model.SaveFile()), rCase.strDocument);
        EXPECT_TRUE(log.Has("Wrote save_playable.xml file to '" + model.SaveFile().string() + "'")) << log.Dump();
        EXPECT_TRUE(log.Has("New file exists '" + model.SaveFile().string() + "'"));
        // The save's layers follow Main's layers, so no layer mismatch message may appear.
        EXPECT_FALSE(log.HasSubstring("layers")) << log.Dump();
    }
}

TEST(CSavePlayableXMLWriter, LineEndsAndTabsInEveryTextReadBackWithTheSameHash)
{
    SaveModel model;
    const CKRString strHash = AddLineEndTexts(*model.spSave, "en");
    ASSERT_TRUE(model.WriteAll());

    // Read back into the release the save is taken out of.
    ASSERT_TRUE(model.spRelease->RemovePlayable(model.spSave));
    // at(0) is the save's own layer, since AddSave adds that layer before Base.
    ASSERT_TRUE(model.spRelease->RemoveLayer(model.spSave->GetLayers().at(0)));
    LogCapture log;
    ASSERT_TRUE(CSavePlayableXMLParser::ParseSavesDirectory(PathText(model.pathSaves), model.spProduct));
    std::shared_ptr<CPlayable> spRead;
    for (const auto& spPlayable : model.spRelease->GetPlayables())
    {
        if (spPlayable->GetType() == PLAYABLE_TYPE_SAVE)
            spRead = spPlayable;
    }
    ASSERT_TRUE(spRead) << log.Dump();
    ExpectSameTextsAndHash(*model.spSave, strHash, *spRead);
}

TEST(CSavePlayableXMLWriter, WritesOnlySavesAndNeverRewritesAFile)
{
    {
        // With no saves left, the walk still succeeds and creates no saves folder at all.
        SaveModel model;
        model.spRelease->RemovePlayable(model.spSave);
        EXPECT_TRUE(model.WriteAll());
        EXPECT_FALSE(fs::exists(model.pathSaves));
    }
    {
        // The standard playable gets no file; the auto-save gets its own.
        SaveModel model;
        model.spRelease->RemovePlayable(model.spSave);
        // An auto-save counts as a save, so it is written, with type "autosave".
        auto spAuto = model.AddSave(PLAYABLE_TYPE_AUTO_SAVE, "Auto", model.pathSaves / "Auto");
        EXPECT_TRUE(model.WriteAll());
        const std::string strDocument = TempDir::ReadFile(SaveModel::File(spAuto));
        EXPECT_NE(strDocument.find("type=\"autosave\" name=\"Auto\""), std::string::npos) << strDocument;
        std::size_t nFiles = 0;
        // The search covers the whole temporary folder, so a file written for Main anywhere would
        // raise the count above 1.
        for (const auto& rEntry : fs::recursive_directory_iterator(model.dir.Path()))
            nFiles += rEntry.path().filename() == "save_playable.xml";
        EXPECT_EQ(nFiles, 1u);
    }
    {
        SaveModel model;
        // A file already at the save's path is left untouched even though the save has changed.
        // The call still returns true, and nothing is logged as written.
        const fs::path pathFile = model.dir.WriteFile("Saves/Quick/save_playable.xml", "old");
        model.spSave->AddLocalizedName("en", "Renamed");
        LogCapture log;
        EXPECT_TRUE(model.WriteSave());
        EXPECT_EQ(TempDir::ReadFile(pathFile), "old");
        EXPECT_FALSE(log.HasSubstring("Wrote save_playable.xml")) << log.Dump();
    }
}

TEST(CSavePlayableXMLWriter, ReportsLayersThatDoNotFollowTheSavedFromPlayable)
{
    {
        SaveModel model;
        auto spExtra = CLayer::Create(PathText(model.dir / "extra"), CKRString());
        // With Extra added the save has 3 layers: its own, Base and Extra, against Main's 1. The
        // writer logs this but still writes the file.
        model.spSave->AddLayer(CNamedLayer::Create("Extra", spExtra));
        LogCapture log;
        EXPECT_TRUE(model.WriteSave());
        EXPECT_TRUE(log.Has("Save playable has 3 layers and original playable has 1 layers.")) << log.Dump();
        EXPECT_TRUE(fs::exists(model.SaveFile()));
    }
    {
        SaveModel model;
        // The replacement layer keeps the name Base but points to another folder, so a matching
        // name alone does not satisfy the comparison.
        model.spSave->RemoveLayer(model.spBase);
        model.spSave->AddLayer(CNamedLayer::Create("Base", CLayer::Create(PathText(model.dir / "other"), CKRString())));
        LogCapture log;
        EXPECT_TRUE(model.WriteSave());
        EXPECT_TRUE(log.Has("Save playable and original playable have mismatched layers.")) << log.Dump();
        EXPECT_TRUE(fs::exists(model.SaveFile()));
    }
}

TEST(CSavePlayableXMLWriter, NeedsASaveLayerFolderButNotOneBelowTheSavesFolder)
{
    {
        SaveModel model;
        // With an empty layer folder no path below the saves folder can be found, so this save
        // fails.
        model.spSave->GetSaveLayer()->SetLayerDir(CKRString());
        LogCapture log;
        EXPECT_FALSE(model.WriteSave());
        EXPECT_TRUE(log.Has("Failed to look up relative layer directory for '' from saves directory '" +
                            model.pathSaves.string() + "'"))
            << log.Dump();
        // The other saves are still written and the walk succeeds.
        auto spOther = model.AddSave(PLAYABLE_TYPE_SAVE, "Other", model.pathSaves / "Other");
        // The failing save is still in the release, yet the walk returns true and writes the other
        // save.
        EXPECT_TRUE(model.WriteAll());
        EXPECT_TRUE(fs::exists(SaveModel::File(spOther)));
    }
    {
        SaveModel model;
        const fs::path pathElsewhere = model.dir / "elsewhere/deep/Quick";
        // A layer folder outside the saves folder is accepted, and the file is written there.
        model.spSave->GetSaveLayer()->SetLayerDir(PathText(pathElsewhere));
        EXPECT_TRUE(model.WriteSave());
        EXPECT_TRUE(fs::exists(pathElsewhere / "save_playable.xml"));
    }
    {
        SaveModel model;
        // A plain file named Blocked sits where a folder is needed, so creating
        // Saves/Blocked/Quick fails and the write returns false.
        model.dir.WriteFile("Saves/Blocked", "a file where a folder should be");
        const fs::path pathLayerDir = model.pathSaves / "Blocked/Quick";
        model.spSave->GetSaveLayer()->SetLayerDir(PathText(pathLayerDir));
        LogCapture log;
        EXPECT_FALSE(model.WriteSave());
        EXPECT_TRUE(log.Has("fs_create_directories(" + pathLayerDir.string() + ") failed.")) << log.Dump();
    }
}

TEST(CSavePlayableXMLWriter, RefusesASaveItsReaderWouldNotTakeBack)
{
    // Each change leaves a save the parser would reject. The writer must refuse it with "Can't
    // write product '<name>': " followed by the reason.
    const struct
    {
        const char* szWhat;
        void (*change)(SaveModel&);
    } aCases[] = {
        {"it has no name", [](SaveModel& m) { m.spProduct->SetName(CKRString()); }},
        {"save '' of release 1.0.0.0 lacks a name or a version",
         [](SaveModel& m) { m.spSave = m.AddSave(PLAYABLE_TYPE_SAVE, "", m.pathSaves / "Nameless"); }},
        {"save 'Slot 2' of release 1.0.0.0 lacks a name or a version",
         [](SaveModel& m) { m.spSave = m.AddSave(PLAYABLE_TYPE_SAVE, "Slot 2", m.pathSaves / "Slot2", ""); }},
        {"playable 'Slot 1' of release 1.0.0.0 has an empty localised name or locale",
         [](SaveModel& m) { m.spSave->AddLocalizedName("en", ""); }},
        {"playable 'Slot 1' of release 1.0.0.0 has an empty localised name or locale",
         [](SaveModel& m) { m.spSave->AddLocalizedName("", "Slot"); }},
        {"playable 'Slot 1' of release 1.0.0.0 has a description without a locale",
         [](SaveModel& m) { m.spSave->AddLocalizedDescription("", "text"); }},
        {"save 'Slot 1' of release 1.0.0.0 lacks the release, name or version of the playable it was saved from",
         [](SaveModel& m) {
             // The saved-from playable has an empty version, so the reference written into the
             // save would be incomplete.
             m.spSave->SetSavedFromPlayable(
                 CPlayable::Create("Main", Version(""), "me", PLAYABLE_TYPE_STANDARD, m.spRelease, CKRString()));
         }},
        {"save 'Slot 1' of release 1.0.0.0 lacks the release, name or version of the playable it was saved from",
         [](SaveModel& m) {
             // This release has an empty version and does not belong to the product. It is stored
             // in the model so the playable that points to it keeps it alive.
             m.spOtherRelease = CRelease::Create(Version(""), false, m.spProduct);
             m.spSave->SetSavedFromPlayable(CPlayable::Create("Main", Version("1.2"), "me", PLAYABLE_TYPE_STANDARD,
                                                              m.spOtherRelease, CKRString()));
         }},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szWhat);
        SaveModel model;
        rCase.change(model);
        LogCapture log;
        EXPECT_FALSE(model.WriteSave());
        const std::string strProduct = model.spProduct->GetName().ToStdString();
        EXPECT_TRUE(log.Has("Can't write product '" + strProduct + "': " + rCase.szWhat)) << log.Dump();
        // Refused before anything reaches the disk, not even the save's folder.
        EXPECT_FALSE(fs::exists(model.pathSaves));
    }
}

TEST(CSavePlayableXMLWriter, NeverWritesThroughALinkLyingWhereTheFileGoes)
{
    SaveModel model;
    fs::create_directories(model.pathSaves / "Quick");
    const fs::path pathTarget = model.dir / "target.xml";
    // The link points to a file that does not exist yet. The write must fail without creating that
    // target, and the link must stay as it is.
    fs::create_symlink(pathTarget, model.SaveFile());
    LogCapture log;
    EXPECT_FALSE(model.WriteSave());
    EXPECT_FALSE(fs::exists(pathTarget));
    EXPECT_TRUE(fs::is_symlink(model.SaveFile()));
}

TEST(CSavePlayableXMLWriter, RefusesNullsAndSavesWithoutAnotherPlayable)
{
    LogCapture log;
    EXPECT_FALSE(CSavePlayableXMLWriter::WriteSavesDirectory(nullptr, "x"));
    EXPECT_TRUE(log.Has("Handed in NULL pProduct"));
    EXPECT_FALSE(CSavePlayableXMLWriter::WriteSavePlayableFile(nullptr, "x"));
    EXPECT_TRUE(log.Has("Handed in NULL pSavePlayable"));

    SaveModel model;
    // A save that names itself as its source has no other playable to point to, so it is refused.
    model.spSave->SetSavedFromPlayable(model.spSave);
    EXPECT_FALSE(model.WriteSave());
    EXPECT_TRUE(log.Has("Save playable wasn't saved from another playable."));
    // The save's link to itself would otherwise keep the model alive.
    model.spSave->SetSavedFromPlayable(model.spMain);
}
