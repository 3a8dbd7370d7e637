/*
 * Checks that CPlayableRef::CreateFromCWProductRef turns a product reference into a playable
 * reference only when it picks out one playable, by hash or by name without a playable version.
 * The first test builds a product with three playables through ContentModel and resolves each
 * converted reference against it. The second feeds references whose parts cannot be read, and
 * expects a null result plus the log line of the getter that failed.
 */
#include "quillmoor/model/CPlayableRef.h"

#include "quillmoor/protocol/CCWProductRef.h"

#include "../model/ContentModelFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(CPlayableRef_CWProductRef, OnlyReferencesToOnePlayableWithoutItsVersionConvert)
{
    ContentModel model;
    // Two versions of Quest with distinct hashes let the name case show which one resolution
    // picks: 2.0, although the reference carries release 1.0.
    auto spOld = model.AddPlayable("Quest", "1.0", PLAYABLE_TYPE_DEMO, HashOf('b'));
    auto spNew = model.AddPlayable("Quest", "2.0", PLAYABLE_TYPE_STANDARD, HashOf('c'));
    auto spOther = model.AddPlayable("Side", "1.0", PLAYABLE_TYPE_MOD, HashOf('d'));
    const CQMVersion objRelease(CKRString("1.0"));
    const struct
    {
        CCWProductRef ref;
        std::shared_ptr<CPlayable> spExpected; // null: no reference at all
    } aCases[] = {
        {CCWProductRef::CreatePlayableHash("Alpha", HashOf('b')), spOld},
        {CCWProductRef::CreatePlayableHash("Alpha", HashOf('d')), spOther},
        // Any owner, any type, the highest version.
        {CCWProductRef::CreatePlayableName("Alpha", objRelease, "Quest"), spNew},
        {CCWProductRef::CreatePlayableName("Alpha", CQMVersion(), "Side"), spOther},
        {CCWProductRef::CreatePlayableNameAndVersion("Alpha", objRelease, "Quest", objRelease), nullptr},
        {CCWProductRef::CreateRelease("Alpha", objRelease), nullptr},
        {CCWProductRef::CreateProduct("Alpha"), nullptr},
        {CCWProductRef(CKRString("pointer")), nullptr},
        {CCWProductRef(), nullptr},
    };
    // For each case, whether a reference comes back must match whether a playable is expected, and
    // the reference's text form names any failing case.
    for (const auto& rCase : aCases)
    {
        const std::shared_ptr<CPlayableRef> spRef = CPlayableRef::CreateFromCWProductRef(rCase.ref);
        EXPECT_EQ(rCase.spExpected != nullptr, spRef != nullptr) << rCase.ref.ToString().c_str();
        if (spRef)
        {
            // Resolve runs against the product built above; the expected pointer must be the very
            // playable object that AddPlayable returned.
            EXPECT_EQ(rCase.spExpected, spRef->Resolve(model.spProduct.get())) << rCase.ref.ToString().c_str();
        }
    }
    // A name reference to a playable the product lacks converts, and resolves to nothing.
    auto spMissing = CPlayableRef::CreateFromCWProductRef(CCWProductRef::CreatePlayableName("Alpha", objRelease, "X"));
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_NE(nullptr, spMissing);
    EXPECT_EQ(nullptr, spMissing->Resolve(model.spProduct.get()));
}

TEST(CPlayableRef_CWProductRef, AnUnreadablePartGivesNoReference)
{
    // Each case builds a reference from raw parts with -1 in some positions, and the expected text
    // names the getter that fails first for that reference.
    const struct
    {
        CCWProductRef ref;
        const char* szLine;
    } aCases[] = {
        {CCWProductRef(REF_TYPE_PLAYABLE_HASH, "Alpha", -1, -1, -1),
         "Call rProductRef.GetPlayableHash(strPlayableHash) failed"},
        {CCWProductRef(REF_TYPE_PLAYABLE_NAME, "Alpha", 5, -1, -1),
         "Call rProductRef.GetReleaseVersion(objReleaseVersion) failed"},
        {CCWProductRef(REF_TYPE_PLAYABLE_NAME, "Alpha1", 5, 1, -1),
         "Call rProductRef.GetPlayableName(strPlayableName) failed"},
    };
    for (const auto& rCase : aCases)
    {
        LogCapture log;
        // A fresh capture for each case ties the expected line to that case alone.
        EXPECT_EQ(nullptr, CPlayableRef::CreateFromCWProductRef(rCase.ref));
        EXPECT_TRUE(log.Has(rCase.szLine)) << log.Dump();
    }
}
