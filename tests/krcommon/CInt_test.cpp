/*
 * Tests 32-bit integer parsing, where only a whole text that is an optionally signed decimal in
 * range, or exactly INT_MIN or INT_MAX, is accepted. Every other text fails, sets the value to 0
 * and logs one line on the KR Common channel. Formatting is checked by reading its output back,
 * along with leading-integer length and English ordinal suffixes.
 */
#include "krcommon/CInt.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(CInt, FromStringAcceptsWholeRangeCheckedIntegersOnly)
{
    struct Case
    {
        std::string strText;
        bool bOk;
        int nValue;
    };
    // Leading zeros and "-0" pass, while surrounding spaces, a lone sign, hex, a decimal point, a
    // lower-case name and a name with extra letters all fail.
    const Case aCases[] = {
        {"0", true, 0},
        {"-12", true, -12},
        {"+12", true, 12},
        {"007", true, 7},
        {"-0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"INT_MIN", true, -2147483647 - 1},
        {"INT_MAX", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"12a", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
        {"int_max", false, 0},
        {"INT_MAXIMUM", false, 0},
        {std::string("1\0" "2", 3), false, 0},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        int nValue = 99;
        // The string_view carries the embedded null, so the last case reaches the parser as three
        // bytes and fails instead of reading as "1".
        EXPECT_EQ(CInt::FromString(CKRString(std::string_view(c.strText)), nValue), c.bOk) << c.strText;
        EXPECT_EQ(nValue, c.nValue) << c.strText;
        if (c.bOk)
        {
            EXPECT_TRUE(capture.Lines().empty()) << c.strText;
            continue;
        }
        const auto lines = capture.Lines();
        ASSERT_EQ(lines.size(), 1u) << c.strText;
        // The expected message is built from c_str(), so for the case with an embedded null it
        // shows only the text before the null.
        EXPECT_EQ(lines[0].strText, "Couldn't cast '" + std::string(c.strText.c_str()) + "' to an int");
        EXPECT_EQ(lines[0].strChannel, "KR Common");
        EXPECT_EQ(lines[0].nLevel, 1);
        EXPECT_EQ(lines[0].strFunction, "CInt::FromString");
    }
}

TEST(CInt, ToStringGivesDecimalTextThatReadsBack)
{
    for (const int nValue : {0, 7, -12, 2147483647, -2147483647 - 1})
    {
        // Starting from "stale" shows ToString replaces the old text rather than appending to it.
        CKRString strText("stale");
        ASSERT_TRUE(CInt::ToString(nValue, strText));
        EXPECT_EQ(strText.ToStdString(), std::to_string(nValue));
        int nBack = 0;
        EXPECT_TRUE(CInt::FromString(strText, nBack));
        EXPECT_EQ(nBack, nValue);
    }
}

TEST(CInt, BeginsStringMeasuresTheLeadingInteger)
{
    struct Case
    {
        const char* szText;
        int nLength;
    };
    // Unlike FromString, BeginsString has no range limit ("99999999999" gives 11) and measures a
    // name at the start ("INT_MAXIMUM" gives 7).
    const Case aCases[] = {
        {"", 0},      {"+", 0},        {"-", 0},        {"-12", 3},       {"12a", 2},
        {"+-1", 0},   {"007", 3},      {"a1", 0},       {"INT_MAXIMUM", 7}, {"INT_MIN", 7},
        {"1 2", 1},   {"99999999999", 11}, {"--", 0},   {".5", 0},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(CInt::BeginsString(c.szText), c.nLength) << c.szText;
}

TEST(CInt, OrdinalSuffix)
{
    struct Case
    {
        int nValue;
        const char* szSuffix;
    };
    // Endings 11 to 13 take "th" in every hundred (111, 112), and negative numbers always take
    // "th".
    const Case aCases[] = {
        {0, "th"},   {1, "st"},   {2, "nd"},   {3, "rd"},   {4, "th"},   {11, "th"}, {12, "th"},
        {13, "th"},  {21, "st"},  {22, "nd"},  {23, "rd"},  {101, "st"}, {111, "th"}, {112, "th"},
        {-1, "th"},  {-2, "th"},  {-11, "th"},
    };
    for (const Case& c : aCases)
        EXPECT_STREQ(GetOrdinalSuffix(c.nValue), c.szSuffix) << c.nValue;
}
