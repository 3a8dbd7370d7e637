/*
 * Exercises CPlayable on top of the ContentModel fixture. The hash covers name, type, version,
 * localised texts and layers in order, with one name and one description per locale. Validation
 * reports a stale hash. Save-layer and saved-from links resolve within the release and never keep
 * playables alive. Clone either shares layers or recreates them in another product. The tests also
 * cover updating from another playable, create-time text, and finding the extension file across
 * layers.
 */
#include "quillmoor/model/CPlayable.h"

#include "krcommon/kr_fs.h"
#include "ContentModelFixture.h"
#include "quillmoor/model/CPlayableDesc.h"
#include "quillmoor/model/CValidationReport.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <gtest/gtest.h>

namespace {

// Turns a filesystem path into the library's string type, for layer folders and for prefix
// comparisons.
CKRString Text(const std::filesystem::path& path)
{
    return fs_path_text(path);
}

// A playable with only name, version 1.2 and type: no owner and no hash.
std::shared_ptr<CPlayable> Bare(const std::shared_ptr<CRelease>& spRelease, PlayableType eType)
{
    return CPlayable::Create("Quest", CQMVersion(CKRString("1.2")), "", eType, spRelease, "");
}

// Computes the hash without storing it on the playable. A failed computation is recorded as a
// failure of the calling test.
CKRString HashOfPlayable(const CPlayable& rPlayable)
{
    CKRString strHash;
    EXPECT_TRUE(rPlayable.ComputeHash(strHash));
    return strHash;
}

} // namespace

TEST(CPlayable, HashCoversTheDescriptionAndTheLayersInOrder)
{
    ContentModel model;
    // Name, type text and version text only.
    EXPECT_EQ(HashOfPlayable(*Bare(model.spRelease, PLAYABLE_TYPE_STANDARD)),
              "a6999fe82511c6a062170d1d9fe00d99461f07ef4d434e9e9b47fb2ae3c56737");
    // Only the type differs from the line before, so the type text is part of the hash input.
    EXPECT_EQ(HashOfPlayable(*Bare(model.spRelease, PLAYABLE_TYPE_COUNT)),
              "adb2c57a2f425689576baf8dfeeb6d94db416e9fa22836c226c7d312f3c60345");

    const auto spFirst = model.AddNamedLayer("One", '1');
    const auto spSecond = model.AddNamedLayer("Two", '2');
    auto spPlayable = CPlayable::Create("Quest", CQMVersion(CKRString("1.0")), "me", PLAYABLE_TYPE_SAVE, "MAX",
                                        model.spRelease, "");
    // Localised texts go in by locale order, whatever order they were added in.
    spPlayable->AddLocalizedName("en", "Hello");
    spPlayable->AddLocalizedName("de", "Hallo");
    spPlayable->AddLocalizedDescription("en", "A quest");
    spPlayable->AddLayer(spFirst);
    spPlayable->AddLayer(spSecond);
    // UpdateHash stores the computed hash, which GetHash then returns.
    EXPECT_TRUE(spPlayable->UpdateHash());
    EXPECT_EQ(spPlayable->GetHash(), "d799f87165c59ce030648cd9ad6025b3ebbd96894d96d018485eb4cfdc8638fe");

    // The clone carries no localised texts, so they are added again. Removing and re-adding the
    // first layer moves it after the second. The differing hash therefore comes from layer order
    // alone.
    auto spSwapped = spPlayable->Clone();
    spSwapped->RemoveLayer(spFirst);
    spSwapped->AddLayer(spFirst);
    spSwapped->AddLocalizedName("en", "Hello");
    spSwapped->AddLocalizedName("de", "Hallo");
    spSwapped->AddLocalizedDescription("en", "A quest");
    EXPECT_NE(HashOfPlayable(*spSwapped), spPlayable->GetHash());

}

TEST(CPlayable, LocalisedTextsAreOnePerLocale)
{
    ContentModel model;
    auto spPlayable = Bare(model.spRelease, PLAYABLE_TYPE_STANDARD);
    LogCapture capture;
    EXPECT_TRUE(spPlayable->AddLocalizedName("en", "First"));
    EXPECT_FALSE(spPlayable->AddLocalizedName("en", "Second"));
    EXPECT_TRUE(capture.Has("Playable already has name for locale 'en'"));
    // If the first description is accepted, the second is refused and logged, so the whole
    // expression is false.
    EXPECT_FALSE(spPlayable->AddLocalizedDescription("en", "x") && spPlayable->AddLocalizedDescription("en", "y"));
    EXPECT_TRUE(capture.Has("Playable already has description for locale 'en'"));
    CKRString strName;
    EXPECT_TRUE(spPlayable->GetLocalizedName("en", strName));
    EXPECT_EQ(strName, "First");
    EXPECT_FALSE(spPlayable->GetLocalizedName("fr", strName));
    // Parameters may be replaced; a change only logs a note and still succeeds.
    EXPECT_TRUE(spPlayable->SetParameters("a=1"));
    EXPECT_TRUE(spPlayable->SetParameters("a=2"));
    EXPECT_TRUE(capture.Has("Playable already has parameters 'a=1' set - changing to 'a=2'."));
}

TEST(CPlayable, AStaleHashMakesTheReportInvalid)
{
    ContentModel model;
    auto spPlayable = model.AddPlayable("Quest", "1.2", PLAYABLE_TYPE_STANDARD, "stale");
    CValidationReport report;
    // Validate returns true because it ran. The report carries the stale-hash line and the
    // invalid-playable line.
    EXPECT_TRUE(spPlayable->Validate(report));
    EXPECT_EQ(report.GetLines(), (std::vector<CKRString>{"Playable hash does not match computed hash: Quest 1.2",
                                                          "Playable is invalid: Quest 1.2"}));
    spPlayable->UpdateHash();
    CValidationReport clean;
    EXPECT_TRUE(spPlayable->ValidateWithoutLayers(clean));
    EXPECT_TRUE(clean.IsValid());
}

TEST(CPlayable, OnlySavesHaveASaveLayer)
{
    ContentModel model;
    LogCapture capture;
    auto spMod = model.AddPlayable("Mod", "1", PLAYABLE_TYPE_MOD, "modhash");
    spMod->AddLayer(model.AddNamedLayer("M", 'm'));
    // Asking a mod for its save layer fails and logs that it is not a save.
    EXPECT_FALSE(spMod->GetNamedSaveLayer());
    EXPECT_TRUE(capture.Has("Playable is not a save: modhash"));
    auto spSave = model.AddPlayable("Save", "1", PLAYABLE_TYPE_AUTO_SAVE, "savehash");
    // A save with no layers has no save layer.
    EXPECT_FALSE(spSave->GetSaveLayer());
    EXPECT_TRUE(capture.Has("Playable has no layers: savehash"));
    const auto spNamed = model.AddNamedLayer("S", 's');
    spSave->AddLayer(spNamed);
    // With one named layer, the save layer is that named layer's CLayer.
    EXPECT_EQ(spSave->GetSaveLayer(), spNamed->GetLayer());
}

TEST(CPlayable, SavedFromLinksResolveInTheRelease)
{
    ContentModel model;
    auto spBase = model.AddPlayable("Base", "1", PLAYABLE_TYPE_STANDARD, "basehash");
    auto spSave = model.AddPlayable("Save", "1", PLAYABLE_TYPE_SAVE, "savehash");
    // Until the link is resolved, a save is its own client playable.
    EXPECT_EQ(spSave->GetClientPlayable(), spSave);
    spSave->SetSavedFromPlayableHash("basehash");
    EXPECT_TRUE(spSave->ResolveSavedFromPlayable());
    EXPECT_EQ(spSave->GetSavedFromPlayable(), spBase);
    EXPECT_EQ(spSave->GetClientPlayable(), spBase);
    EXPECT_EQ(spSave->GetSavedFromPlayableHash(), "basehash");
    // Resetting drops the resolved link, and the playable becomes its own client again.
    EXPECT_TRUE(spSave->ResetClientPlayable());
    EXPECT_EQ(spSave->GetClientPlayable(), spSave);

    // A hash nobody holds stays a hash when saves are not read on demand.
    const int eSavesLocation = CProduct::ms_eSavesLocation;
    CProduct::ms_eSavesLocation = 1;
    LogCapture capture;
    spSave->SetSavedFromPlayableHash("unknown");
    EXPECT_TRUE(capture.Has("Playable already has saved from playable. Changing to saved from playable hash 'unknown'."));
    // Resolving still succeeds even though no playable holds the hash, and the hash itself is
    // kept.
    EXPECT_TRUE(spSave->ResolveSavedFromPlayable());
    EXPECT_FALSE(spSave->GetSavedFromPlayable());
    EXPECT_EQ(spSave->GetSavedFromPlayableHash(), "unknown");
    CProduct::ms_eSavesLocation = eSavesLocation;
}

TEST(CPlayable, ClientLinksNeverKeepPlayablesAlive)
{
    std::weak_ptr<CPlayable> wpFirst;
    std::weak_ptr<CPlayable> wpSecond;
    std::weak_ptr<CPlayable> wpSelf;
    std::weak_ptr<CPlayable> wpLinked;
    std::weak_ptr<CLayer> wpLayer;
    {
        ContentModel model;
        const auto spNamed = model.AddNamedLayer("S", 's');
        auto spFirst = model.AddPlayable("First", "1", PLAYABLE_TYPE_SAVE, "firsthash");
        auto spSecond = model.AddPlayable("Second", "1", PLAYABLE_TYPE_SAVE, "secondhash");
        spFirst->AddLayer(spNamed);
        spSecond->AddLayer(spNamed);
        // The two saves name each other, forming a cycle. Every weak pointer expiring after the
        // scope shows the links do not hold ownership.
        spFirst->SetSavedFromPlayableHash("secondhash");
        spSecond->SetSavedFromPlayableHash("firsthash");
        EXPECT_TRUE(spFirst->ResolveSavedFromPlayable());
        EXPECT_TRUE(spSecond->ResolveSavedFromPlayable());
        EXPECT_EQ(spFirst->GetClientPlayable(), spSecond);
        EXPECT_EQ(spSecond->GetClientPlayable(), spFirst);

        // A hash never resolves to the playable itself.
        auto spSelf = model.AddPlayable("Self", "1", PLAYABLE_TYPE_SAVE, "selfhash");
        spSelf->SetSavedFromPlayableHash("selfhash");
        LogCapture capture;
        // A hash naming the playable itself is refused, so its client stays itself.
        EXPECT_FALSE(spSelf->ResolveSavedFromPlayable());
        EXPECT_TRUE(capture.Has("Playable 'Self' names itself as its client playable.")) << capture.Dump();
        EXPECT_FALSE(spSelf->GetSavedFromPlayable());
        EXPECT_EQ(spSelf->GetClientPlayable(), spSelf);
        // A link to itself made on purpose still goes with the release.
        auto spLinked = model.AddPlayable("Linked", "1", PLAYABLE_TYPE_SAVE, "linkedhash");
        // An explicit self link is accepted; it too must not keep the playable alive.
        EXPECT_TRUE(spLinked->SetSavedFromPlayable(spLinked));
        wpLinked = spLinked;

        wpFirst = spFirst;
        wpSecond = spSecond;
        wpSelf = spSelf;
        // The layer shared by both saves must also expire with the model.
        wpLayer = spNamed->GetLayer();
    }
    EXPECT_TRUE(wpFirst.expired());
    EXPECT_TRUE(wpSecond.expired());
    EXPECT_TRUE(wpSelf.expired());
    EXPECT_TRUE(wpLinked.expired());
    EXPECT_TRUE(wpLayer.expired());
}

TEST(CPlayable, ClonesShareOrRecreateLayers)
{
    ContentModel model;
    model.spProduct->SetProductDirectory("/content/Alpha");
    auto spPlayable = model.AddPlayable("Quest", "1", PLAYABLE_TYPE_STANDARD, "qhash");
    const auto spBase = model.AddNamedLayer("Base", 'a');
    spPlayable->AddLayer(spBase);
    spPlayable->AddLocalizedName("en", "Quest");

    // Clone with no release keeps the hash and shares the layer objects. It drops localised names
    // and is not added to the release.
    const auto spSame = spPlayable->Clone();
    ASSERT_TRUE(spSame);
    EXPECT_EQ(spSame->GetHash(), "qhash");
    EXPECT_EQ(spSame->GetLayers(), spPlayable->GetLayers());
    EXPECT_TRUE(spSame->GetLocalizedNames().empty());
    EXPECT_EQ(model.spRelease->GetPlayables().size(), 1u); // not added

    ContentModel other;
    other.spProduct->SetProductDirectory("/content/Other");
    // Clone into another release creates a new layer under the other product's folder. It
    // registers that layer in the other product by the same hash and appends the copy to the other
    // release.
    const auto spCopy = spPlayable->Clone(other.spRelease);
    ASSERT_TRUE(spCopy);
    ASSERT_EQ(spCopy->GetLayers().size(), 1u);
    const auto& spNewLayer = spCopy->GetLayers()[0]->GetLayer();
    EXPECT_EQ(spNewLayer->GetLayerDir(), "/content/Other/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(other.spProduct->GetLayerByHash(HashOf('a')), spNewLayer);
    EXPECT_EQ(other.spRelease->GetPlayables().back(), spCopy);
    CPlayableDesc desc;
    ASSERT_TRUE(spCopy->GetPlayableDesc(desc));
    EXPECT_EQ(desc.ToString(), "product=Alpha release=1.0 name=Quest");
}

TEST(CPlayable, UpdatePlayableTakesLayersFromTheRelease)
{
    ContentModel model;
    auto spPlayable = model.AddPlayable("Old", "1", PLAYABLE_TYPE_STANDARD, "h");
    const auto spReleaseLayer = model.AddNamedLayer("Base", 'b');
    ContentModel other;
    auto spNewer = other.AddPlayable("New", "2", PLAYABLE_TYPE_MOD, "h2");
    spNewer->AddLayer(other.AddNamedLayer("Base", 'b'));
    spNewer->AddLocalizedName("en", "New");
    // Name and type come from the newer playable. The layers are replaced by this release's own
    // named layer that corresponds to the newer playable's "Base", not by the other model's
    // object.
    ASSERT_TRUE(spPlayable->UpdatePlayable(spNewer));
    EXPECT_EQ(spPlayable->GetName(), "New");
    EXPECT_EQ(spPlayable->GetType(), PLAYABLE_TYPE_MOD);
    EXPECT_EQ(spPlayable->GetLayers(), std::vector<std::shared_ptr<CNamedLayer>>{spReleaseLayer});

    spNewer->AddLayer(other.AddNamedLayer("Extra", 'e'));
    LogCapture capture;
    // The added layer has no counterpart in this release, so the update fails and logs a null
    // release layer.
    EXPECT_FALSE(spPlayable->UpdatePlayable(spNewer));
    EXPECT_TRUE(capture.Has("spReleaseLayer is NULL"));
}

TEST(CPlayable, CreateTimeTextsRoundTrip)
{
    ContentModel model;
    auto spPlayable = model.AddPlayable("Quest", "1");
    // An unset create time prints as "not-a-date-time".
    EXPECT_EQ(spPlayable->GetCreateTimeString(), "not-a-date-time");
    EXPECT_TRUE(spPlayable->GetCreateTime().is_not_a_date_time());
    for (const char* szTime : {"20261214T100304", "20261214T100304.000120"})
    {
        ASSERT_TRUE(spPlayable->SetCreateTime(szTime));
        EXPECT_EQ(spPlayable->GetCreateTimeString(), szTime);
    }
    LogCapture capture;
    // A text that does not parse fails, and so does month 13. The literal "not-a-date-time" parses
    // but is refused by the is_not_a_date_time check. None of them changes the stored value.
    for (const char* szBad : {"garbage", "20261314T100304", "not-a-date-time"})
        EXPECT_FALSE(spPlayable->SetCreateTime(szBad)) << szBad;
    EXPECT_TRUE(capture.Has("Failed to parse 'garbage' as a date-time."));
    EXPECT_TRUE(capture.Has("!objTime.is_not_a_date_time() is false"));
    EXPECT_EQ(spPlayable->GetCreateTimeString(), "20261214T100304.000120");
    namespace bpt = boost::posix_time;
    EXPECT_EQ(spPlayable->GetCreateTime(),
              bpt::ptime(boost::gregorian::date(2026, 12, 14),
                         bpt::hours(10) + bpt::minutes(3) + bpt::seconds(4) + bpt::microseconds(120)));
    EXPECT_TRUE(spPlayable->SetCreateTimeToNow());
    // SetCreateTimeToNow keeps whole seconds, so the text is 8 date digits + 'T' + 6 time digits =
    // 15 characters.
    EXPECT_EQ(spPlayable->GetCreateTimeString().size(), 15u); // whole seconds
    // A clone does not carry the create time.
    EXPECT_EQ(spPlayable->Clone()->GetCreateTimeString(), "not-a-date-time");
}

TEST(CPlayable, TheExtensionIsLookedForInTheLayers)
{
    const struct
    {
        std::vector<std::pair<const char*, const char*>> vecLayers; // layer name, file it holds
        const char* szExtension;
        const char* szFoundIn; // layer folder, or null
        bool bWarned;
    } aCases[] = {
        {{{"Bin", "bin/game.so"}, {"Data", "bin/game.so"}}, "bin/game.so", "Bin", false},
        {{{"Data", "bin/game.so"}, {"Bin", "bin/game.so"}}, "bin/game.so", "Bin", false},
        {{{"Data", "bin/game.so"}, {"Bin", "other"}}, "bin/game.so", "Data", true},
        {{{"Bin", "bin/libgame.so"}}, "bin/game.so", "Bin", false},
        {{{"Bin", "game.so"}}, "libgame.so", "Bin", false},
        {{{"Bin", "other"}}, "game.so", nullptr, false},
    };
    // The cases show four things. The layer named Bin is preferred whatever its position. A match
    // found only outside Bin logs a warning. A "lib" prefix is tried both added and removed. When
    // nothing matches, a log line names the extension.
    for (const auto& testCase : aCases)
    {
        TempDir dir;
        ContentModel model;
        model.spRelease->SetExtension(testCase.szExtension, true);
        auto spPlayable = model.AddPlayable("Quest", "1");
        // Each layer gets a distinct hash character, starting at 'a'.
        char chHash = 'a';
        for (const auto& [szLayer, szFile] : testCase.vecLayers)
        {
            dir.WriteFile(std::string(szLayer) + "/" + szFile, "x");
            spPlayable->AddLayer(model.AddNamedLayer(szLayer, chHash++, Text(dir / szLayer)));
        }
        LogCapture capture;
        CKRString strPath;
        EXPECT_EQ(spPlayable->GetExtensionPath(strPath), testCase.szFoundIn != nullptr) << testCase.szExtension;
        if (testCase.szFoundIn)
        {
            // The found path must lie inside the expected layer's folder.
            EXPECT_EQ(strPath.rfind(Text(dir / testCase.szFoundIn), 0), 0u) << strPath;
        }
        else
        {
            EXPECT_TRUE(capture.Has(std::string("Couldn't find extension path in any layers: '") +
                                    testCase.szExtension + "'"));
        }
        EXPECT_EQ(capture.HasSubstring("but not in 'Bin'"), testCase.bWarned) << testCase.szExtension;
    }
}
