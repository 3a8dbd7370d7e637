/*
 * Checks that CNamedLayer pairs a name with a non-null CLayer and reports that layer's hash.
 * ValidateAndUpdateLayer adopts an existing layer only when it has the same folder and the same
 * hash; otherwise the named layer keeps its own.
 */
#include "quillmoor/model/CNamedLayer.h"

#include "quillmoor/model/CLayer.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(CNamedLayer, NeedsALayer)
{
    LogCapture capture;
    EXPECT_FALSE(CNamedLayer::Create("Base", nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL spLayer"));
    auto spNamed = CNamedLayer::Create("Base", CLayer::Create("/c/base", CKRString("h1")));
    ASSERT_TRUE(spNamed);
    EXPECT_EQ(spNamed->GetName(), "Base");
    EXPECT_EQ(spNamed->GetHash(), "h1");
    // A null layer is refused, and the previous layer with hash h1 stays.
    EXPECT_FALSE(spNamed->SetLayer(nullptr));
    EXPECT_EQ(spNamed->GetHash(), "h1");
}

TEST(CNamedLayer, TakesTheExistingLayerOnlyWhenBothAgree)
{
    const struct
    {
        std::shared_ptr<CLayer> spExisting;
        bool bTaken;
    } aCases[] = {
        {CLayer::Create("/c/base", CKRString("h1")), true},
        {CLayer::Create("/c/other", CKRString("h1")), false},
        {CLayer::Create("/c/base", CKRString("h2")), false},
        {CLayer::Create("/c/base", false), false}, // not fixed, and no hash
    };
    // Each case changes the folder or the hash, or drops the hash altogether. Only the first case,
    // which matches in both, is taken.
    for (const auto& testCase : aCases)
    {
        const auto spOwn = CLayer::Create("/c/base", CKRString("h1"));
        auto spNamed = CNamedLayer::Create("Base", spOwn);
        EXPECT_EQ(spNamed->ValidateAndUpdateLayer(testCase.spExisting), testCase.bTaken);
        EXPECT_EQ(spNamed->GetLayer(), testCase.bTaken ? testCase.spExisting : spOwn);
    }
}
