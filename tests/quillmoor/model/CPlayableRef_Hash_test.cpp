/*
 * Covers the reference that finds a playable by its hash. CreateRef on a hashed playable returns
 * one that resolves back through the product. It writes a single hash attribute and a
 * CCWProductRef whose string is the product name followed by the hash. Its debug output obeys the
 * channel's level. A playable without a hash gets another kind of reference.
 */
#include "quillmoor/model/CPlayableRef_Hash.h"

#include "ContentModelFixture.h"
#include "krcommon/CXMLAttributeList.h"
#include "quillmoor/protocol/CCWProductRef.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(CPlayableRef_Hash, ResolvesOverAllReleases)
{
    ContentModel model;
    auto spPlayable = model.AddPlayable("Quest", "1", PLAYABLE_TYPE_STANDARD, "qhash");
    auto spRef = spPlayable->CreateRef();
    ASSERT_TRUE(spRef);
    EXPECT_EQ(spRef->Resolve(model.spProduct.get()), spPlayable);

    // Saves kept elsewhere are not read on demand.
    const int eSavesLocation = CProduct::ms_eSavesLocation;
    CProduct::ms_eSavesLocation = 1;
    LogCapture capture;
    EXPECT_FALSE(CPlayableRef_Hash::Create("missing")->Resolve(model.spProduct.get()));
    EXPECT_TRUE(capture.Has("Playable not found for hash: missing"));
    EXPECT_FALSE(capture.HasSubstring("LoadSavePlayableFromHash"));
    CProduct::ms_eSavesLocation = eSavesLocation;
}

TEST(CPlayableRef_Hash, WritesTheHash)
{
    auto spRef = CPlayableRef_Hash::Create("qhash");
    CXMLAttributeList attributes;
    ASSERT_TRUE(spRef->WriteXMLAttributes(attributes));
    EXPECT_EQ(attributes.GetAttributes(), (std::vector<CXMLAttributeList::Attribute>{{"hash", "qhash"}}));
    CCWProductRef ref;
    ASSERT_TRUE(spRef->ToCWProductRef("Alpha", ref));
    EXPECT_EQ(ref.GetType(), REF_TYPE_PLAYABLE_HASH);
    // The ref string is "Alpha" immediately followed by "qhash", with no separator.
    EXPECT_EQ(ref.GetRefString(), "Alphaqhash");
    LogCapture capture;
    spRef->OutputDebugInfo(7);
    EXPECT_TRUE(capture.Has("Hash:    qhash"));
    spRef->OutputDebugInfo(15); // above the channel's level: nothing
    // Only the level-7 line was captured.
    EXPECT_EQ(capture.Lines().size(), 1u);
}

TEST(CPlayableRef_Hash, APlayableWithoutHashIsReferencedByName)
{
    ContentModel model;
    auto spPlayable = model.AddPlayable("Quest", "1", PLAYABLE_TYPE_MOD);
    auto spRef = spPlayable->CreateRef();
    ASSERT_TRUE(spRef);
    EXPECT_FALSE(dynamic_cast<CPlayableRef_Hash*>(spRef.get()));
    EXPECT_EQ(spRef->Resolve(model.spProduct.get()), spPlayable);
}
