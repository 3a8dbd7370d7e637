/*
 * Checks CRelease through the ContentModel fixture, which builds product "Alpha" with one release
 * 1.0 and registers each named layer and playable it adds. The tests cover: removing playables,
 * sharing CLayer objects by hash through the product, uninstalling playables and layers whose
 * folders live in a TempDir, merging layers and playables from a second model, locales, the
 * extension and on-disk validation. Failure paths are checked both by return value and by the log
 * text that LogCapture records, so the exact messages are part of what these tests pin down.
 */
#include "quillmoor/model/CRelease.h"

#include "ContentModelFixture.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CPlayableRef_Hash.h"
#include "quillmoor/model/CValidationReport.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Turns a filesystem path into the CKRString that the layer and chunk constructors take, via
// fs_path_text.
CKRString Text(const std::filesystem::path& path)
{
    return fs_path_text(path);
}

} // namespace

// Both playables are "Quest" 1.0 and differ only in type, so removing the DEMO one while the
// STANDARD one stays shows that type is part of the match, alongside name and version.
TEST(CRelease, RemovePlayableMatchesNameTypeAndVersion)
{
    ContentModel model;
    auto spFirst = model.AddPlayable("Quest", "1.0", PLAYABLE_TYPE_STANDARD, "h1");
    auto spSecond = model.AddPlayable("Quest", "1.0", PLAYABLE_TYPE_DEMO, "h2");
    EXPECT_TRUE(model.spRelease->RemovePlayable(spSecond));
    EXPECT_EQ(model.spRelease->GetPlayables(), std::vector<std::shared_ptr<CPlayable>>{spFirst});

    // The capture is opened just before the repeated removal whose failure message is checked.
    LogCapture capture;
    EXPECT_FALSE(model.spRelease->RemovePlayable(spSecond));
    EXPECT_TRUE(capture.Has("Version 1.0 not found."));
    // The hash lookup must drop "h2" together with the vector entry, while "h1" still resolves to
    // the first playable.
    EXPECT_EQ(model.spRelease->GetPlayableByHash("h1"), spFirst);
    EXPECT_FALSE(model.spRelease->GetPlayableByHash("h2"));
}

TEST(CRelease, LayersAreSharedThroughTheProductTable)
{
    ContentModel model;
    LogCapture capture;
    // A layer without a hash joins the release only.
    auto spUnhashed = CNamedLayer::Create("Work", CLayer::Create("/c/work", true));
    // A layer built without a hash is accepted and found by name, with no product lookup involved.
    EXPECT_TRUE(model.spRelease->AddLayer(spUnhashed));
    EXPECT_TRUE(model.spRelease->HasNamedLayer("Work"));

    // The fixture's AddNamedLayer goes through AddLayer, which also registers the layer under its
    // hash in the product, as the next check shows.
    const auto spBase = model.AddNamedLayer("Base", 'a', "/c/base");
    EXPECT_EQ(model.spProduct->GetLayerByHash(HashOf('a')), spBase->GetLayer());
    // The same layer under another name takes the product's object.
    auto spAlias = CNamedLayer::Create("Alias", CLayer::Create("/c/base", HashOf('a')));
    // After the add, the alias's CNamedLayer is rebound to the product's existing CLayer object,
    // so "Base" and "Alias" point at one object and not at two equal ones.
    EXPECT_TRUE(model.spRelease->AddLayer(spAlias));
    EXPECT_EQ(spAlias->GetLayer(), spBase->GetLayer());
    EXPECT_EQ(model.spRelease->GetLayerByHash(HashOf('a')), spBase->GetLayer());

    auto spElsewhere = CNamedLayer::Create("Elsewhere", CLayer::Create("/c/other", HashOf('a')));
    // Same hash but folder "/c/other" instead of "/c/base": the product's entry counts as
    // incompatible, so the add is refused rather than silently sharing it.
    EXPECT_FALSE(model.spRelease->AddLayer(spElsewhere));
    EXPECT_TRUE(capture.Has("Layer with hash '" + HashOf('a').ToStdString() +
                            "' already existed in product, but was not compatible with newly added layer."));
    // A second "Base" is refused by name, even though its layer is a fresh one.
    EXPECT_FALSE(model.spRelease->AddLayer(CNamedLayer::Create("Base", CLayer::Create())));
    EXPECT_TRUE(capture.Has("Already had layer named 'Base'"));
    // An empty name fails a precondition check whose log line quotes the checked expression.
    EXPECT_FALSE(model.spRelease->AddLayer(CNamedLayer::Create("", CLayer::Create())));
    EXPECT_TRUE(capture.Has("!rStrLayerName.empty() is false"));
}

// RemoveLayer still returns true when the layer is in neither the name map nor the vector; each of
// the two misses is only logged.
TEST(CRelease, RemovingAnAbsentLayerOnlyReportsIt)
{
    ContentModel model;
    LogCapture capture;
    EXPECT_TRUE(model.spRelease->RemoveLayer(CNamedLayer::Create("Ghost", CLayer::Create())));
    EXPECT_TRUE(capture.Has("Couldn't find layer named 'Ghost' in map"));
    EXPECT_TRUE(capture.Has("Couldn't find layer named 'Ghost' in vector"));
}

// Quest uses Shared and Own, while Other uses only Shared. Uninstalling Quest must delete only the
// layer that no remaining playable references.
TEST(CRelease, UninstallPlayableKeepsLayersOthersUse)
{
    TempDir dir;
    dir.WriteFile("shared/s.txt", "s");
    dir.WriteFile("own/o.txt", "o");
    ContentModel model;
    auto spShared = model.AddNamedLayer("Shared", 's', Text(dir / "shared"));
    auto spOwn = model.AddNamedLayer("Own", 'o', Text(dir / "own"));
    spShared->GetLayer()->AddChunk(CChunk::Create(Text(dir / "shared"), {"s.txt"}));
    spOwn->GetLayer()->AddChunk(CChunk::Create(Text(dir / "own"), {"o.txt"}));
    auto spQuest = model.AddPlayable("Quest", "1");
    spQuest->AddLayer(spShared);
    spQuest->AddLayer(spOwn);
    auto spOther = model.AddPlayable("Other", "1");
    spOther->AddLayer(spShared);

    EXPECT_TRUE(model.spRelease->UninstallPlayable(spQuest));
    EXPECT_TRUE(std::filesystem::exists(dir / "shared/s.txt"));
    // The whole "own" folder goes, not just o.txt, and the named layer leaves the release too.
    EXPECT_FALSE(std::filesystem::exists(dir / "own"));
    EXPECT_FALSE(model.spRelease->HasNamedLayer("Own"));
    EXPECT_TRUE(model.spRelease->HasNamedLayer("Shared"));
    EXPECT_EQ(model.spRelease->GetPlayables(), std::vector<std::shared_ptr<CPlayable>>{spOther});

    // A layer whose folder is already gone cannot be removed again.
    LogCapture capture;
    // No file was ever written under "gone", so its folder does not exist and fs_remove_all fails.
    auto spGone = model.AddNamedLayer("Gone", 'g', Text(dir / "gone"));
    EXPECT_FALSE(model.spRelease->UninstallLayer(spGone));
    EXPECT_TRUE(capture.Has("Call fs_remove_all(spLayer->GetLayerDir().c_str()) failed"));
    // Even though the uninstall reports failure, the named layer has already been dropped from the
    // release.
    EXPECT_FALSE(model.spRelease->HasNamedLayer("Gone"));
}

// The CPlayableRef overload resolves the reference to a playable first; here hash 'q' resolves to
// Quest.
TEST(CRelease, UninstallPlayableByReference)
{
    TempDir dir;
    dir.WriteFile("own/o.txt", "o");
    ContentModel model;
    auto spOwn = model.AddNamedLayer("Own", 'o', Text(dir / "own"));
    spOwn->GetLayer()->AddChunk(CChunk::Create(Text(dir / "own"), {"o.txt"}));
    auto spQuest = model.AddPlayable("Quest", "1", PLAYABLE_TYPE_STANDARD, HashOf('q'));
    spQuest->AddLayer(spOwn);
    auto spOther = model.AddPlayable("Other", "1", PLAYABLE_TYPE_STANDARD, HashOf('p'));

    EXPECT_TRUE(model.spRelease->UninstallPlayable(CPlayableRef_Hash::Create(HashOf('q'))));
    EXPECT_FALSE(std::filesystem::exists(dir / "own"));
    EXPECT_EQ(model.spRelease->GetPlayables(), std::vector<std::shared_ptr<CPlayable>>{spOther});

    LogCapture capture;
    // An empty shared_ptr is refused before any lookup.
    EXPECT_FALSE(model.spRelease->UninstallPlayable(std::shared_ptr<CPlayableRef>()));
    EXPECT_TRUE(capture.Has("Handed in NULL spPlayableRef"));
    // Quest is already gone, so hash 'q' resolves to nothing; the call fails and leaves Other in
    // place.
    EXPECT_FALSE(model.spRelease->UninstallPlayable(CPlayableRef_Hash::Create(HashOf('q'))));
    EXPECT_TRUE(capture.Has("spPlayable is NULL"));
    EXPECT_EQ(model.spRelease->GetPlayables(), std::vector<std::shared_ptr<CPlayable>>{spOther});
}

// The model holds A over hash a, plus a layer of hash b that is only in the product. The incoming
// list maps A to b, B to a and C to c. A is repointed and B is added, both to product objects, but
// c is unknown to the product, so the call fails and C never joins.
TEST(CRelease, UpdateLayersStopsAtAnUnknownHash)
{
    ContentModel model;
    const auto spA = model.AddNamedLayer("A", 'a');
    model.spProduct->AddLayer(CLayer::Create("/c/b", HashOf('b')));
    ContentModel other;
    auto spNewA = other.AddNamedLayer("A", 'b'); // A now points at the layer of hash b
    auto spNewB = other.AddNamedLayer("B", 'a');
    auto spNewC = other.AddNamedLayer("C", 'c');
    LogCapture capture;
    EXPECT_FALSE(model.spRelease->UpdateLayers({spNewA, spNewB, spNewC}));
    EXPECT_TRUE(capture.Has("No layer with hash=" + HashOf('c').ToStdString() + " in product 'Alpha'"));
    // A is changed in place: the same CNamedLayer object now reports hash b.
    EXPECT_EQ(spA->GetHash(), HashOf('b'));
    ASSERT_TRUE(model.spRelease->GetNamedLayer("B"));
    // B is bound to this product's CLayer of hash a, not to the object from the other model.
    EXPECT_EQ(model.spRelease->GetNamedLayer("B")->GetLayer(), model.spProduct->GetLayerByHash(HashOf('a')));
    EXPECT_FALSE(model.spRelease->HasNamedLayer("C"));
}

// Incoming playables: Kept v2 (hash k, layer Base b), Bad (hash x, layer Missing m, known only to
// the other model) and New (hash n). Kept is updated in place, Bad fails its update and is
// dropped, and New is appended, so two remain and the call reports false.
TEST(CRelease, UpdatePlayablesDropsThoseThatFail)
{
    ContentModel model;
    model.AddNamedLayer("Base", 'b');
    auto spKept = model.AddPlayable("Kept", "1", PLAYABLE_TYPE_STANDARD, "k");
    ContentModel other;
    auto spGood = other.AddPlayable("Kept", "2", PLAYABLE_TYPE_STANDARD, "k");
    spGood->AddLayer(other.AddNamedLayer("Base", 'b'));
    auto spBad = other.AddPlayable("Bad", "1", PLAYABLE_TYPE_STANDARD, "x");
    spBad->AddLayer(other.AddNamedLayer("Missing", 'm'));
    auto spNew = other.AddPlayable("New", "1", PLAYABLE_TYPE_STANDARD, "n");

    LogCapture capture;
    EXPECT_FALSE(model.spRelease->UpdatePlayables(other.spRelease->GetPlayables()));
    const auto& vecPlayables = model.spRelease->GetPlayables();
    ASSERT_EQ(vecPlayables.size(), 2u);
    // The first entry is still the original Kept object, now carrying version "2".
    EXPECT_EQ(vecPlayables[0], spKept);
    EXPECT_EQ(spKept->GetVersion().ToString(), "2");
    EXPECT_EQ(vecPlayables[1]->GetName(), "New");
    EXPECT_TRUE(capture.Has("Call spCurPlayable->UpdatePlayable(spPlayable) failed"));

    // An unhashed playable in the incoming list makes the whole update fail on the empty-hash
    // precondition.
    other.AddPlayable("Unhashed", "1");
    EXPECT_FALSE(model.spRelease->UpdatePlayables(other.spRelease->GetPlayables()));
    EXPECT_TRUE(capture.Has("!rStrPlayableHash.empty() is false"));
}

TEST(CRelease, LocalesAndExtension)
{
    ContentModel model;
    LogCapture capture;
    EXPECT_TRUE(model.spRelease->AddLocale("en", "Alpha"));
    EXPECT_FALSE(model.spRelease->AddLocale("en", "Beta"));
    EXPECT_TRUE(capture.Has("Locale en has already been added."));
    // "en" already exists, so GetLocale below still returns "Alpha": UpdateLocales adds "de" but
    // does not overwrite existing entries.
    EXPECT_TRUE(model.spRelease->UpdateLocales({{"en", "Gamma"}, {"de", "Alpha (de)"}}));
    CKRString strText = "unchanged";
    EXPECT_TRUE(model.spRelease->GetLocale("en", strText));
    EXPECT_EQ(strText, "Alpha");
    EXPECT_TRUE(model.spRelease->RemoveLocale("de"));
    EXPECT_FALSE(model.spRelease->RemoveLocale("de"));
    EXPECT_TRUE(capture.Has("Locale de can't be found."));
    // GetLocale leaves its output untouched on a miss, so the preset "unchanged" shows whether
    // anything was written.
    strText = "unchanged";
    EXPECT_FALSE(model.spRelease->GetLocale("de", strText));
    EXPECT_EQ(strText, "unchanged");
    EXPECT_TRUE(capture.Has("Couldn't find locale."));

    // Without the force flag, a set extension is never replaced; with true it is.
    EXPECT_TRUE(model.spRelease->SetExtension("bin/game.so", false));
    EXPECT_FALSE(model.spRelease->SetExtension("other.so", false));
    EXPECT_TRUE(capture.Has("Product already had name 'bin/game.so' - not setting to 'other.so'"));
    EXPECT_TRUE(model.spRelease->SetExtension("other.so", true));
    EXPECT_EQ(model.spRelease->GetExtension(), "other.so");
}

// Validate returns true whenever it ran; whether the content matched is read from the report's
// IsValid.
TEST(CRelease, ValidateChecksLayersOnDiskAndPlayables)
{
    TempDir dir;
    dir.WriteFile("base/f.txt", "content");
    ContentModel model;
    auto spLayer = CLayer::Create(Text(dir / "base"), true);
    spLayer->AddChunk(CChunk::Create(Text(dir / "base"), {"f.txt"}));
    // Hashes the chunks and saves the layer's file list into its folder, which Validate reads back
    // later.
    ASSERT_TRUE(spLayer->UpdateHashAndSaveLayerDir());
    spLayer->RemoveAllChunks(); // validation reads the list from disk
    auto spNamed = CNamedLayer::Create("Base", spLayer);
    model.spRelease->AddLayer(spNamed);
    auto spPlayable = model.AddPlayable("Quest", "1");
    spPlayable->AddLayer(spNamed);
    spPlayable->UpdateHash();

    CValidationReport clean;
    ASSERT_TRUE(model.spRelease->Validate(clean));
    EXPECT_TRUE(clean.IsValid());

    // Changing the content changes the file hash, and the file list is cleared in memory again so
    // Validate must use the saved copy.
    dir.WriteFile("base/f.txt", "changed");
    spLayer->RemoveAllChunks();
    CValidationReport report;
    ASSERT_TRUE(model.spRelease->Validate(report));
    EXPECT_FALSE(report.IsValid());
    // The prefix is 26 characters long: "File hashes do not match: " including the trailing space.
    EXPECT_EQ(report.GetLines()[0].substr(0, 26), "File hashes do not match: ");
}
