/*
 * Checks the two-way mapping between PlayableType and its texts. Values 0 to 6 map to seven fixed
 * lower-case texts and back, and every other value prints "UNKNOWN". FromString accepts only an
 * exact, case-sensitive text; anything else yields PLAYABLE_TYPE_COUNT and logs on channel
 * "Quillmoor" at level 1.
 */
#include "quillmoor/model/PlayableType.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(PlayableType, TextsRoundTripAndEveryOtherValueIsUnknown)
{
    const char* const aszTexts[] = {"standard", "mod", "save", "autosave", "developer", "editor", "demo"};
    for (int nValue = 0; nValue < 7; ++nValue)
    {
        const auto eType = static_cast<PlayableType>(nValue);
        EXPECT_STREQ(ToString(eType), aszTexts[nValue]);
        EXPECT_EQ(FromString(aszTexts[nValue]), eType);
    }
    EXPECT_STREQ(ToString(PLAYABLE_TYPE_COUNT), "UNKNOWN");
    EXPECT_STREQ(ToString(static_cast<PlayableType>(100)), "UNKNOWN");
    EXPECT_STREQ(ToString(static_cast<PlayableType>(-1)), "UNKNOWN");
}

TEST(PlayableType, OnlyAnExactTextNamesAType)
{
    // Case changes, a trailing space, the empty text and "UNKNOWN" itself are all rejected.
    for (const char* szText : {"Save", "SAVE", "save ", "", "UNKNOWN", "auto save"})
    {
        LogCapture capture;
        EXPECT_EQ(FromString(szText), PLAYABLE_TYPE_COUNT) << szText;
        const auto* pLine = capture.Find(std::string("Unrecognized playable type '") + szText + "'");
        ASSERT_NE(pLine, nullptr) << capture.Dump();
        EXPECT_EQ(pLine->strChannel, "Quillmoor");
        EXPECT_EQ(pLine->nLevel, 1);
    }
}
