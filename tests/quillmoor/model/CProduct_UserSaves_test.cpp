// Saves and mods kept in the user's folders, loaded and written through the product.

#include "quillmoor/model/CProduct.h"

#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CRelease.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "quillmoor/documents/CProcessSettings.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The product file declares release 1.0 with one layer, Base, in folder base, and a standard
// playable Main that uses it with parameters -main.
const std::string PRODUCT_XML = "<product name='Alpha'>"
                                " <release version='1.0'>"
                                "  <layer name='Base' directory='base'/>"
                                "  <playable owner='me' type='standard' name='Main' version='1'>"
                                "   <parameters>-main</parameters><layer name='Base'/>"
                                "  </playable>"
                                " </release>"
                                "</product>";

// A mod of release 1.0, and a save made while that mod ran.
const std::string MOD_XML = "<mod product='Alpha' release='1.0' type='mod' name='Shiny'>"
                            " <parameters>-shiny</parameters><layer name='Base'/>"
                            "</mod>";
// The save names no parameters or layers of its own; it only points at playable Shiny of release
// 1.0.
const std::string SAVE_OF_MOD_XML = "<save product='Alpha' type='save' name='Quick' version='1'>"
                                    " <playable release='1.0' name='Shiny' version='1.0'/>"
                                    "</save>";

CKRString Text(const fs::path& path)
{
    return fs_path_text(path);
}

class CProductUserSaves : public testing::Test
{
protected:
    // Routes saves and mods for product Alpha to folders inside the temporary directory and writes
    // the product file plus one mod; ms_eSavesLocation is switched to SAVES_IN_USER_DIR so loading
    // and writing use those user folders.
    void SetUp() override
    {
        CProduct::ms_eSavesLocation = CProduct::SAVES_IN_USER_DIR;
        CProcessSettings::SetUserSavesDirectoryOverride("Alpha", Text(m_dir / "Saves"));
        CProcessSettings::SetUserModsDirectoryOverride("Alpha", Text(m_dir / "Mods"));
        m_dir.WriteFile("Alpha/product.xml", PRODUCT_XML);
        m_dir.WriteFile("Mods/Shiny/mod_playable.xml", MOD_XML);
    }
    // ms_eSavesLocation and the directory overrides are static, so they are reset here to keep
    // later tests from seeing these folders.
    void TearDown() override
    {
        CProduct::ms_eSavesLocation = m_eOldLocation;
        CProcessSettings::SetUserSavesDirectoryOverride("Alpha", "");
        CProcessSettings::SetUserModsDirectoryOverride("Alpha", "");
    }

    // Builds a fresh product from the file on each call, so a second call reads the disk again;
    // EXPECT_TRUE is used because gtest's ASSERT macros only work in functions returning void.
    std::shared_ptr<CProduct> Load(unsigned int uiFlags) const
    {
        auto spProduct = CProduct::CreateFromFile(Text(m_dir / "Alpha/product.xml"));
        EXPECT_TRUE(spProduct->LoadProduct(uiFlags));
        return spProduct;
    }

    // Looks only at the first release and returns its first playable of the given type, or
    // nullptr; the product must have at least one release.
    static std::shared_ptr<CPlayable> Find(const CProduct& rProduct, PlayableType eType)
    {
        for (const auto& spPlayable : rProduct.GetReleases()[0]->GetPlayables())
        {
            if (spPlayable->GetType() == eType)
                return spPlayable;
        }
        return nullptr;
    }

    TempDir m_dir;

private:
    // Read when the fixture is constructed, before SetUp changes the static, so TearDown can
    // restore the earlier value.
    int m_eOldLocation = CProduct::ms_eSavesLocation;
};

} // namespace

TEST_F(CProductUserSaves, ModsAreLoadedBeforeTheSavesMadeWithThem)
{
    m_dir.WriteFile("Saves/Quick/save_playable.xml", SAVE_OF_MOD_XML);

    // Both flags are passed so the mod is present when the save's reference to it is resolved.
    auto spProduct = Load(CProduct::LOAD_MODS | CProduct::LOAD_SAVES);
    EXPECT_TRUE(spProduct->AreModsLoaded());
    EXPECT_TRUE(spProduct->AreSavesLoaded());
    const auto spMod = Find(*spProduct, PLAYABLE_TYPE_MOD);
    const auto spSave = Find(*spProduct, PLAYABLE_TYPE_SAVE);
    ASSERT_TRUE(spMod);
    ASSERT_TRUE(spSave);
    // The save is linked to the loaded mod object and takes its parameters from it, since the save
    // file holds none.
    EXPECT_EQ(spSave->GetSavedFromPlayable(), spMod);
    EXPECT_EQ(spSave->GetParameters(), "-shiny");
    ASSERT_EQ(spSave->GetLayers().size(), 3u);
    // Layer names combine the folder kind with the item name: the save's own layer comes first,
    // then the mod's.
    EXPECT_EQ(spSave->GetLayers()[0]->GetName(), "SaveLayer-Quick");
    EXPECT_EQ(spSave->GetLayers()[1]->GetName(), "ModLayer-Shiny");

    // Without the mods the save has nothing to stand on and stays out.
    LogCapture capture;
    // Loading saves alone leaves the save out and logs that its playable could not be found in any
    // release.
    auto spWithoutMods = Load(CProduct::LOAD_SAVES);
    EXPECT_FALSE(Find(*spWithoutMods, PLAYABLE_TYPE_SAVE));
    EXPECT_TRUE(capture.Has("Couldn't find playable release=1.0 name='Shiny' version='1.0' in its release or newest "
                            "release, even looking for a different version."));
}

TEST_F(CProductUserSaves, WrittenSavesReadBackTheSame)
{
    // Loaded without mods or saves, so only the product file's content is present.
    auto spProduct = Load(0);
    auto spRelease = spProduct->GetReleases()[0];
    const auto spMain = Find(*spProduct, PLAYABLE_TYPE_STANDARD);
    ASSERT_TRUE(spMain);

    // A save as a running game leaves it: its own layer in front of the playable's layers.
    auto spLayer = CLayer::Create(Text(m_dir / "Saves/Slot 1"), true);
    auto spSaveLayer = CNamedLayer::Create("SaveLayer-Slot 1", spLayer);
    auto spSave = CPlayable::Create("Slot 1", CQMVersion(CKRString("2")), "", PLAYABLE_TYPE_AUTO_SAVE, spRelease, "");
    ASSERT_TRUE(spSave->SetSavedFromPlayable(spMain));
    ASSERT_TRUE(spSave->SetParameters("-main -continue"));
    ASSERT_TRUE(spSave->AddLayer(spSaveLayer));
    ASSERT_TRUE(spSave->AddLayer(spMain->GetLayers()[0]));
    // The name holds characters that are special in XML, which must come back unchanged after
    // writing and reading.
    ASSERT_TRUE(spSave->AddLocalizedName("en", "Tom & Jerry <1>"));
    ASSERT_TRUE(spSave->AddLocalizedDescription("en", ""));
    // A fixed create time lets the read-back time string be compared with the one set here.
    ASSERT_TRUE(spSave->SetCreateTime("20261214T101500"));
    ASSERT_TRUE(spRelease->AddPlayable(spSave));

    // Writing and then reloading with LOAD_SAVES must give the same fields, with the saved-from
    // link resolved to the reloaded Main.
    ASSERT_TRUE(spProduct->WriteSaves());
    ASSERT_TRUE(fs::is_regular_file(m_dir / "Saves/Slot 1/save_playable.xml"));

    auto spReread = Load(CProduct::LOAD_SAVES);
    const auto spReadSave = Find(*spReread, PLAYABLE_TYPE_AUTO_SAVE);
    ASSERT_TRUE(spReadSave);
    EXPECT_EQ(spReadSave->GetName(), "Slot 1");
    EXPECT_EQ(spReadSave->GetVersion().ToString(), "2");
    EXPECT_EQ(spReadSave->GetParameters(), "-main -continue");
    EXPECT_EQ(spReadSave->GetCreateTimeString(), spSave->GetCreateTimeString());
    EXPECT_EQ(spReadSave->GetSavedFromPlayable(), Find(*spReread, PLAYABLE_TYPE_STANDARD));
    EXPECT_EQ(spReadSave->GetLocalizedNames(), spSave->GetLocalizedNames());
    EXPECT_EQ(spReadSave->GetLocalizedDescriptions(), spSave->GetLocalizedDescriptions());
    ASSERT_EQ(spReadSave->GetLayers().size(), 2u);
    // Only the first layer's folder is compared; it is the save layer, placed ahead of Main's
    // Base.
    EXPECT_EQ(spReadSave->GetLayers()[0]->GetLayer()->GetLayerDir(), spLayer->GetLayerDir());

    // Writing saves is only for saves kept in the user's folder.
    CProduct::ms_eSavesLocation = 4;
    LogCapture capture;
    EXPECT_FALSE(spReread->WriteSaves());
    EXPECT_TRUE(capture.Has("ms_eSavesLocation == SAVES_IN_USER_DIR is false"));
}
