/*
 * Tests a compact string that owns a copy of its text. Copies and assignments stay independent,
 * and assigning from its own buffer or a tail of it still works. Empty or null text leaves it
 * empty, and comparisons with C strings hold from either side. Its blocks come from a pool that
 * reports under the name "Compact Str".
 */
#include "krcommon/CKRCompactString.h"

#include "krcommon/CMemPool.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

TEST(CKRCompactString, HoldsACopyOfItsText)
{
    std::string strSource = "a text longer than fifteen bytes";
    CKRCompactString text(strSource.c_str());
    // Changing the source after construction shows the constructor copied the text.
    strSource[0] = 'X';
    EXPECT_STREQ(text.c_str(), "a text longer than fifteen bytes");

    const CKRCompactString copy(text);
    // Different addresses show the copy holds its own buffer.
    EXPECT_NE(copy.c_str(), text.c_str());
    EXPECT_TRUE(copy == text);

    CKRCompactString assigned;
    assigned = text;
    text.Assign("other");
    EXPECT_STREQ(assigned.c_str(), "a text longer than fifteen bytes");
    EXPECT_STREQ(text.c_str(), "other");

    // Its own text, and a part of it.
    text.Assign(text.c_str());
    EXPECT_STREQ(text.c_str(), "other");
    text.Assign(text.c_str() + 2);
    EXPECT_STREQ(text.c_str(), "her");
}

TEST(CKRCompactString, EmptyTextHoldsNoBlock)
{
    CKRCompactString text("abc");
    ASSERT_FALSE(text.IsEmpty());
    text.Assign("");
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_STREQ(text.c_str(), "");
    text.Assign("abc");
    text.Assign(nullptr);
    EXPECT_TRUE(text.IsEmpty());

    const CKRCompactString nothing;
    EXPECT_TRUE(text == nothing);
    // An empty string equals both "" and a null pointer.
    EXPECT_TRUE(text == "");
    EXPECT_TRUE(text == static_cast<const char*>(nullptr));
    EXPECT_TRUE(CKRCompactString("") .IsEmpty());
    EXPECT_TRUE(CKRCompactString(nothing).IsEmpty());
}

TEST(CKRCompactString, ComparesBytesInBothOrders)
{
    const CKRCompactString abc("abc");
    struct Case
    {
        const char* szOther;
        bool bEqual;
    };
    // Shorter, longer and empty texts all compare unequal, and null behaves like the empty text
    // here.
    const Case aCases[] = {{"abc", true}, {"abd", false}, {"ab", false}, {"abcd", false}, {"", false}, {nullptr, false}};
    for (const Case& c : aCases)
    {
        const CKRCompactString other(c.szOther);
        EXPECT_EQ(abc == c.szOther, c.bEqual) << (c.szOther ? c.szOther : "null");
        EXPECT_EQ(c.szOther == abc, c.bEqual);
        EXPECT_EQ(abc != c.szOther, !c.bEqual);
        EXPECT_EQ(c.szOther != abc, !c.bEqual);
        EXPECT_EQ(abc == other, c.bEqual);
        EXPECT_EQ(other != abc, !c.bEqual);
    }
}

TEST(CKRCompactString, SwapsAndComesFromItsOwnPool)
{
    CKRCompactString left("left");
    CKRCompactString right;
    swap(left, right);
    EXPECT_TRUE(left.IsEmpty());
    EXPECT_STREQ(right.c_str(), "left");

    LogCapture capture;
    const CKRCompactString longer("forty bytes of text, more or less......");
    CMemPool::OutputStatsForHeapsWithName("Compact Str");
    EXPECT_TRUE(capture.HasSubstring("with name 'Compact Str'")) << capture.Dump();
    // The stats are expected to list 40, matching the 39 characters of the text plus its
    // terminating null.
    EXPECT_TRUE(capture.HasSubstring("                        40 |")) << capture.Dump();
}
