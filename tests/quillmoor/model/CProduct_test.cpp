/*
 * Covers CProduct's in-memory bookkeeping without touching files: releases kept by version,
 * lookups of playables and layers by hash, the save-only queries, and the naming and path helpers.
 * Each test starts from an empty product made by CProduct::Create or by the ContentModel fixture.
 */
#include "quillmoor/model/CProduct.h"

#include "ContentModelFixture.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Creates a release of the given version owned by spProduct and adds it, expecting the add to
// succeed.
std::shared_ptr<CRelease> AddRelease(const std::shared_ptr<CProduct>& spProduct, const char* szVersion)
{
    auto spRelease = CRelease::Create(CQMVersion(CKRString(szVersion)), false, spProduct);
    EXPECT_TRUE(spProduct->AddRelease(spRelease));
    return spRelease;
}

} // namespace

TEST(CProduct, ReleasesAreKeyedByVersion)
{
    auto spProduct = CProduct::Create();
    auto spNine = AddRelease(spProduct, "1.9");
    auto spTen = AddRelease(spProduct, "1.10");
    AddRelease(spProduct, "1.2");
    // 1.10 is newest because components compare as numbers, 10 above 9, not as text.
    EXPECT_EQ(spProduct->GetNewestRelease(), spTen);
    EXPECT_EQ(spProduct->GetRelease(CQMVersion(CKRString("1.9"))), spNine);
    EXPECT_FALSE(spProduct->GetRelease(CQMVersion(CKRString("2.0"))));

    LogCapture capture;
    auto spDuplicate = CRelease::Create(CQMVersion(CKRString("1.9")), false, spProduct);
    // A second release with an existing version is refused, and the first one stays registered.
    EXPECT_FALSE(spProduct->AddRelease(spDuplicate));
    EXPECT_TRUE(capture.Has("Version 1.9 already added."));
    EXPECT_EQ(spProduct->GetRelease(CQMVersion(CKRString("1.9"))), spNine);

    // Removal goes by version: a release of version 3 that was never added is not found, and all
    // three remain.
    EXPECT_FALSE(spProduct->RemoveRelease(CRelease::Create(CQMVersion(CKRString("3")), false, spProduct)));
    EXPECT_TRUE(capture.Has("Version 3 not found."));
    EXPECT_EQ(spProduct->GetReleases().size(), 3u);
    EXPECT_TRUE(spProduct->RemoveRelease(spTen));
    // After 1.10 is removed, the newest falls back to 1.9.
    EXPECT_EQ(spProduct->GetNewestRelease(), spNine);
    EXPECT_EQ(spProduct->GetReleases().size(), 2u);
}

TEST(CProduct, APlayableHashResolvesToTheHighestRelease)
{
    // Both insertion orders are tried, so the answer must depend on version alone.
    for (const bool bNewestFirst : {false, true})
    {
        auto spProduct = CProduct::Create();
        auto spNew = CRelease::Create(CQMVersion(CKRString("1.2.0.0")), false, spProduct);
        auto spOld = CRelease::Create(CQMVersion(CKRString("1.0.0.0")), false, spProduct);
        spProduct->AddRelease(bNewestFirst ? spNew : spOld);
        spProduct->AddRelease(bNewestFirst ? spOld : spNew);
        for (const auto& spRelease : {spOld, spNew})
            spRelease->AddPlayable(CPlayable::Create("Quest", CQMVersion(), "", PLAYABLE_TYPE_STANDARD, spRelease, "h"));
        ASSERT_TRUE(spProduct->GetPlayableByHash("h"));
        EXPECT_EQ(spProduct->GetPlayableByHash("h")->GetRelease(), spNew);
        EXPECT_FALSE(spProduct->GetPlayableByHash("other"));
    }
}

TEST(CProduct, LayersAreKeyedByTheirHash)
{
    auto spProduct = CProduct::Create();
    auto spA = CLayer::Create("/c/a", HashOf('a'));
    auto spB = CLayer::Create("/c/b", HashOf('b'));
    LogCapture capture;
    EXPECT_TRUE(spProduct->AddLayer(spA));
    EXPECT_TRUE(spProduct->AddLayer(spB));
    // A new layer object with a hash already in use is refused, whatever its folder.
    EXPECT_FALSE(spProduct->AddLayer(CLayer::Create("/c/x", HashOf('a'))));
    EXPECT_TRUE(capture.Has("Already had layer with hash '" + HashOf('a').ToStdString() + "'"));
    // A default-created layer has an empty hash and fails the non-empty check.
    EXPECT_FALSE(spProduct->AddLayer(CLayer::Create()));
    EXPECT_TRUE(capture.Has("!rStrHash.empty() is false"));

    // Moving spA onto hash b, already held by spB, fails and changes neither the layer nor the
    // map.
    EXPECT_FALSE(spProduct->UpdateLayerHash(HashOf('b'), spA));
    EXPECT_EQ(spA->GetHash(), HashOf('a'));
    EXPECT_EQ(spProduct->GetLayerByHash(HashOf('a')), spA);
    // The layer passed must be the very object stored under its current hash; an equal copy is
    // refused.
    EXPECT_FALSE(spProduct->UpdateLayerHash(HashOf('z'), CLayer::Create("/c/a", HashOf('a'))));
    EXPECT_TRUE(capture.Has("itLayer->second == spLayer is false"));

    // A free new hash rekeys the map and updates the layer's own hash, so the old key no longer
    // finds it.
    EXPECT_TRUE(spProduct->UpdateLayerHash(HashOf('c'), spA));
    EXPECT_EQ(spA->GetHash(), HashOf('c'));
    EXPECT_EQ(spProduct->GetLayerByHash(HashOf('c')), spA);
    EXPECT_FALSE(spProduct->GetLayerByHash(HashOf('a')));
}

TEST(CProduct, OnlySavesMeansTypeSaveAndAtLeastOne)
{
    // Each row lists the playable types added to a fresh model and the expected answers: an auto
    // save counts as no save, and one standard playable among saves means the product is not
    // save-only.
    const struct
    {
        std::vector<PlayableType> vecTypes;
        bool bAnySave;
        bool bOnlySaves;
    } aCases[] = {
        {{}, false, false},
        {{PLAYABLE_TYPE_AUTO_SAVE}, false, false},
        {{PLAYABLE_TYPE_SAVE}, true, true},
        {{PLAYABLE_TYPE_SAVE, PLAYABLE_TYPE_STANDARD}, true, false},
    };
    for (const auto& testCase : aCases)
    {
        ContentModel model;
        for (const PlayableType eType : testCase.vecTypes)
            model.AddPlayable("P", "1", eType);
        EXPECT_EQ(model.spProduct->ContainsSavePlayables(), testCase.bAnySave);
        // With a single release, the product and the release must give the same save-only answer.
        EXPECT_EQ(model.spProduct->ContainsOnlySavePlayables(), testCase.bOnlySaves);
        EXPECT_EQ(model.spRelease->ContainsOnlySavePlayables(), testCase.bOnlySaves);
    }
}

TEST(CProduct, NamesFilesAndCompatibility)
{
    auto spProduct = CProduct::Create();
    LogCapture capture;
    spProduct->SetName("Alpha");
    // Naming an unnamed product logs nothing; renaming it logs both the old and the new name.
    EXPECT_TRUE(capture.Lines().empty());
    spProduct->SetName("Beta");
    EXPECT_TRUE(capture.Has("Product already had name 'Alpha' - changing to 'Beta'"));
    spProduct->SetProductDirectory("/content/Beta");
    spProduct->SetFilename(CProduct::PRODUCT_FILENAME);
    // The full filename joins the directory and PRODUCT_FILENAME with a slash.
    EXPECT_EQ(spProduct->GetFullProductFilename(), "/content/Beta/product.xml");
    EXPECT_TRUE(spProduct->AreReleasesCompatible(CQMVersion(CKRString("1")), CQMVersion(CKRString("9.9"))));
    // The static saves location starts at 4, a value other than SAVES_IN_USER_DIR.
    EXPECT_EQ(CProduct::ms_eSavesLocation, 4);
}
