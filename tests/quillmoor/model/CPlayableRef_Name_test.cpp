/*
 * Covers the reference that finds a playable by release, owner, type, name and version, where
 * empty texts and PLAYABLE_TYPE_COUNT leave a field open. Resolve searches the newest release
 * unless one is named and, among matches, returns the highest version. An empty owner or version
 * and an open type are not written as attributes, except that type is always written. The
 * CCWProductRef string joins product, release and name.
 */
#include "quillmoor/model/CPlayableRef_Name.h"

#include "ContentModelFixture.h"
#include "krcommon/CXMLAttributeList.h"
#include "quillmoor/protocol/CCWProductRef.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Wraps the factory so both version texts can be given as plain strings; an empty text leaves that
// field open.
std::shared_ptr<CPlayableRef> NameRef(const char* szRelease, const char* szOwner, PlayableType eType,
                                      const char* szName, const char* szVersion)
{
    return CPlayableRef_Name::Create(CQMVersion(CKRString(szRelease)), szOwner, eType, szName,
                                     CQMVersion(CKRString(szVersion)));
}

} // namespace

// Two 2.0 playables exist (a and c). The expected result is the one added first, so an equal
// version does not displace an earlier match.
TEST(CPlayableRef_Name, ResolvesTheHighestMatchingVersionOfTheRelease)
{
    ContentModel model;
    auto spFirstTwo = model.AddPlayable("Quest", "2.0", PLAYABLE_TYPE_STANDARD, "a");
    model.AddPlayable("Quest", "1.0", PLAYABLE_TYPE_STANDARD, "b");
    model.AddPlayable("Quest", "2.0", PLAYABLE_TYPE_STANDARD, "c");
    auto spDemo = model.AddPlayable("Quest", "0.5", PLAYABLE_TYPE_DEMO, "d");
    auto spUnnamed = model.AddPlayable("", "1", PLAYABLE_TYPE_STANDARD, "e");
    // The 0.9 release holds a playable with the higher version 9. It is found only when the
    // reference names release 0.9.
    auto spOlder = CRelease::Create(CQMVersion(CKRString("0.9")), false, model.spProduct);
    model.spProduct->AddRelease(spOlder);
    auto spOld = CPlayable::Create("Quest", CQMVersion(CKRString("9")), "me", PLAYABLE_TYPE_STANDARD, spOlder, "f");
    spOlder->AddPlayable(spOld);

    const struct
    {
        std::shared_ptr<CPlayableRef> spRef;
        std::shared_ptr<CPlayable> spExpected;
    } aCases[] = {
        {NameRef("", "", PLAYABLE_TYPE_COUNT, "Quest", ""), spFirstTwo}, // newest release, any version
        {NameRef("", "me", PLAYABLE_TYPE_DEMO, "Quest", ""), spDemo},
        {NameRef("", "you", PLAYABLE_TYPE_COUNT, "Quest", ""), nullptr},
        {NameRef("", "", PLAYABLE_TYPE_COUNT, "Quest", "1.0"), model.spRelease->GetPlayableByHash("b")},
        {NameRef("", "", PLAYABLE_TYPE_COUNT, "", ""), spUnnamed},
        {NameRef("0.9", "", PLAYABLE_TYPE_COUNT, "Quest", ""), spOld},
        {NameRef("5.0", "", PLAYABLE_TYPE_COUNT, "Quest", ""), nullptr},
    };
    // The owner "you" and the release 5.0 match nothing, so those cases expect null.
    for (std::size_t nCase = 0; nCase < std::size(aCases); ++nCase)
        EXPECT_EQ(aCases[nCase].spRef->Resolve(model.spProduct.get()), aCases[nCase].spExpected) << nCase;

    LogCapture capture;
    // A null product is refused and logged.
    EXPECT_FALSE(aCases[0].spRef->Resolve(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pProduct"));
}

TEST(CPlayableRef_Name, WritesOnlyWhatItNames)
{
    CXMLAttributeList full;
    // The release is not among the written attributes; they come in the order owner, type, name,
    // version.
    ASSERT_TRUE(NameRef("3", "me", PLAYABLE_TYPE_SAVE, "Quest", "1.2")->WriteXMLAttributes(full));
    const std::vector<CXMLAttributeList::Attribute> vecFull = {
        {"owner", "me"}, {"type", "save"}, {"name", "Quest"}, {"version", "1.2"}};
    EXPECT_EQ(full.GetAttributes(), vecFull);

    CXMLAttributeList bare;
    // The empty owner and version are left out, but type is still written, as UNKNOWN for
    // PLAYABLE_TYPE_COUNT.
    ASSERT_TRUE(NameRef("3", "", PLAYABLE_TYPE_COUNT, "Quest", "")->WriteXMLAttributes(bare));
    const std::vector<CXMLAttributeList::Attribute> vecBare = {{"type", "UNKNOWN"}, {"name", "Quest"}};
    EXPECT_EQ(bare.GetAttributes(), vecBare);

    CCWProductRef ref;
    ASSERT_TRUE(NameRef("3.1", "me", PLAYABLE_TYPE_SAVE, "Quest", "1.2")->ToCWProductRef("Alpha", ref));
    EXPECT_EQ(ref.GetType(), REF_TYPE_PLAYABLE_NAME);
    // The release text sits between the product name and the playable name. The version 1.2 is not
    // part of the string.
    EXPECT_EQ(ref.GetRefString(), "Alpha3.1Quest");
    EXPECT_EQ(ref.GetVersionLength(), 3);

    LogCapture capture;
    NameRef("3.1", "me", PLAYABLE_TYPE_SAVE, "Quest", "1.2")->OutputDebugInfo(7);
    // Exactly five lines come out in a fixed order, with the labels padded to the same width.
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"Release: 3.1", "Owner:   me", "Type:    save",
                                                         "Name:    Quest", "Version: 1.2"}));
}
