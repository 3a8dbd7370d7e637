/*
 * Checks CProduct::CreateSavePlayableProduct, which builds a new product holding one release and
 * one save playable from a save description, the running playable and the layer just saved. The
 * fixture gives the running playable three layers, each in its own folder. The description's keep
 * set picks which of those folders join the save, matched even when spelled differently. The tests
 * trace the resulting layer order, the hash handed back through the optional output, the logged
 * summary, and the refusals for missing or clashing input.
 */
#include "quillmoor/model/CProduct.h"

#include "ContentModelFixture.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CSavePlayableDesc.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

CKRString Text(const fs::path& path)
{
    return fs_path_text(path);
}

// A running playable of three layers in their own folders, and a saved layer beside them.
class SavePlayableProductTest : public testing::Test
{
protected:
    // Raises log output to LVL_INFO so the detailed save summary can be captured; m_nOldLevel was
    // read when the fixture was constructed, before this runs, and TearDown puts it back.
    void SetUp() override
    {
        QUILLMOOR.SetMaxOutputLogLevel(LVL_INFO);
        for (const char* szName : {"base", "maps", "music", "save"})
            fs::create_directories(m_dir / szName);
        m_spBase = m_model.AddNamedLayer("Base", 'b', Text(m_dir / "base"));
        m_spMaps = m_model.AddNamedLayer("Maps", 'm', Text(m_dir / "maps"));
        m_spMusic = m_model.AddNamedLayer("Music", 'c', Text(m_dir / "music"));
        // The running playable's hash is HashOf('q'), the same value SaveDesc passes into the
        // description.
        m_spRunning = m_model.AddPlayable("Quest", "1.0", PLAYABLE_TYPE_STANDARD, HashOf('q'));
        for (const auto& spNamed : {m_spBase, m_spMaps, m_spMusic})
            m_spRunning->AddLayer(spNamed);
        // The saved layer is built apart from the model, so it reaches the new product only
        // through CreateSavePlayableProduct.
        m_spSaved = CNamedLayer::Create("Save", CLayer::Create(Text(m_dir / "save"), HashOf('s')));
    }
    void TearDown() override { QUILLMOOR.SetMaxOutputLogLevel(m_nOldLevel); }

    // Builds the description for product Alpha, release 1.0, owner me, save type, name Slot 1,
    // version 3 and parameters -level 4, with HashOf('f') as the hash the save records it was made
    // from; only the set of folders to keep varies between tests.
    CSavePlayableDesc SaveDesc(const CSavePlayableDesc::DirSet& setKeep) const
    {
        const CPlayableDesc objDesc("Alpha", CQMVersion(CKRString("1.0")), "", "me", PLAYABLE_TYPE_SAVE, "Slot 1",
                                    CQMVersion(CKRString("3")));
        return CSavePlayableDesc(objDesc, "-level 4", HashOf('q'), HashOf('f'), Text(m_dir / "save"), setKeep,
                                 "en_US", "Before the bridge", "At the old bridge");
    }

    int m_nOldLevel = QUILLMOOR.GetMaxOutputLogLevel();
    TempDir m_dir;
    ContentModel m_model;
    std::shared_ptr<CNamedLayer> m_spBase, m_spMaps, m_spMusic, m_spSaved;
    std::shared_ptr<CPlayable> m_spRunning;
};

} // namespace

TEST_F(SavePlayableProductTest, HoldsOneSavePlayableWithTheSavedAndKeptLayers)
{
    LogCapture capture;
    CKRString strHash;
    // The kept folders are named differently from the layers' own texts, yet are the same folders.
    auto spProduct = CProduct::CreateSavePlayableProduct(
        SaveDesc({Text(m_dir / "music/"), Text(m_dir / "save/../base")}), m_spRunning, m_spSaved, &strHash);
    ASSERT_TRUE(spProduct);
    EXPECT_EQ(spProduct->GetName(), "Alpha");
    // One release carrying the description's release version, not marked as updating.
    ASSERT_EQ(spProduct->GetReleases().size(), 1u);
    auto spRelease = spProduct->GetReleases().front();
    EXPECT_EQ(spRelease->GetVersion(), CQMVersion(CKRString("1.0")));
    EXPECT_FALSE(spRelease->IsUpdating());
    ASSERT_EQ(spRelease->GetPlayables().size(), 1u);

    auto spSave = spRelease->GetPlayables().front();
    EXPECT_EQ(spSave->GetRelease(), spRelease);
    EXPECT_EQ(spSave->GetName(), "Slot 1");
    EXPECT_EQ(spSave->GetVersion(), CQMVersion(CKRString("3")));
    EXPECT_EQ(spSave->GetOwner(), "me");
    EXPECT_EQ(spSave->GetType(), PLAYABLE_TYPE_SAVE);
    EXPECT_EQ(spSave->GetParameters(), "-level 4");
    EXPECT_EQ(spSave->GetSavedFromPlayableHash(), HashOf('f'));
    EXPECT_NE(spSave->GetCreateTimeString(), "not-a-date-time");
    CKRString strText;
    EXPECT_TRUE(spSave->GetLocalizedName("en_US", strText));
    EXPECT_EQ(strText, "Before the bridge");
    EXPECT_TRUE(spSave->GetLocalizedDescription("en_US", strText));
    EXPECT_EQ(strText, "At the old bridge");

    // Saved layer first, then the kept ones in the running playable's order, shared objects.
    EXPECT_EQ(spSave->GetLayers(), (std::vector<std::shared_ptr<CNamedLayer>>{m_spSaved, m_spBase, m_spMusic}));
    // The release lists the same three layers, with the saved layer last.
    EXPECT_EQ(spRelease->GetLayers(), (std::vector<std::shared_ptr<CNamedLayer>>{m_spBase, m_spMusic, m_spSaved}));
    for (const char chHash : {'b', 'c', 's'})
        EXPECT_TRUE(spProduct->GetLayerByHash(HashOf(chHash))) << chHash;
    // Maps was not kept, so the new product does not know its hash at all.
    EXPECT_FALSE(spProduct->GetLayerByHash(HashOf('m')));

    // The hash handed back through the output equals a fresh ComputeHash of the save and is the
    // key under which the product finds it.
    CKRString strComputed;
    ASSERT_TRUE(spSave->ComputeHash(strComputed));
    EXPECT_EQ(spSave->GetHash(), strComputed);
    EXPECT_EQ(strHash, strComputed);
    EXPECT_EQ(spProduct->GetPlayableByHash(strHash), spSave);

    // The summary reports 2 kept layers out of the 3 in the running playable.
    for (const char* szLine : {"----- Saving Playable -----", "Product:          Alpha", "Release:          1.0",
                               "Playable Owner:   me", "Playable Type:    save", "Playable Name:    Slot 1",
                               "Playable Version: 3", "Playable Params:  -level 4", "---------------------------",
                               "We're keeping 2 layers", "And there are 3 layers in the playable"})
        EXPECT_TRUE(capture.Has(szLine)) << szLine;
    // The wanted folder is logged in the spelling passed in, while the keep and skip lines show
    // each layer's own folder, so the two spellings still matched.
    EXPECT_TRUE(capture.Has("Want to keep layer '" + (m_dir / "music/").string() + "'"));
    EXPECT_TRUE(capture.Has("Keeping layer dir named Base: '" + (m_dir / "base").string() + "'"));
    EXPECT_TRUE(capture.Has("Skipping layer dir named Maps: '" + (m_dir / "maps").string() + "'"));
}

TEST_F(SavePlayableProductTest, KeepingNoFolderGivesTheSavedLayerOnly)
{
    // A null hash output is accepted, and the hash is still computed and stored on the playable.
    auto spProduct = CProduct::CreateSavePlayableProduct(SaveDesc({}), m_spRunning, m_spSaved, nullptr);
    ASSERT_TRUE(spProduct);
    auto spSave = spProduct->GetReleases().front()->GetPlayables().front();
    // With an empty keep set, the save stands on the saved layer alone.
    EXPECT_EQ(spSave->GetLayers(), std::vector<std::shared_ptr<CNamedLayer>>{m_spSaved});
    EXPECT_FALSE(spSave->GetHash().empty());
}

TEST_F(SavePlayableProductTest, RefusesMissingInputsAndClashingLayers)
{
    LogCapture capture;
    // Each null input is refused with its own logged message.
    EXPECT_FALSE(CProduct::CreateSavePlayableProduct(SaveDesc({}), nullptr, m_spSaved, nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL spRunningPlayable"));
    EXPECT_FALSE(CProduct::CreateSavePlayableProduct(SaveDesc({}), m_spRunning, nullptr, nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL spSavedLayer"));

    // Two kept layers of the same name cannot both join the new release; the hash output
    // stays untouched.
    auto spRunning = m_model.AddPlayable("Twin", "1.0");
    spRunning->AddLayer(m_spBase);
    spRunning->AddLayer(CNamedLayer::Create("Base", CLayer::Create(Text(m_dir / "maps"), HashOf('x'))));
    CKRString strHash = "unchanged";
    EXPECT_FALSE(CProduct::CreateSavePlayableProduct(SaveDesc({Text(m_dir / "base"), Text(m_dir / "maps")}), spRunning,
                                                     m_spSaved, &strHash));
    EXPECT_TRUE(capture.Has("Call spRelease->AddLayer(spNamedLayer) failed"));
    // The output hash is written only on success, so a failed call leaves the caller's text as it
    // was.
    EXPECT_EQ(strHash, "unchanged");
}
