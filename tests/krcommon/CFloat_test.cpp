/*
 * Tests the float helpers: parsing text that may name the constants E and PI, formatting that
 * always keeps a decimal point, measuring how long a float literal begins a string, and the
 * limits, NaN check and split into whole and fraction parts. The parse cases also check that even
 * bad text logs nothing.
 */
#include "krcommon/CFloat.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(CFloat, FromStringReadsConstantsAndNumbers)
{
    struct Case
    {
        const char* szText;
        float fValue;
    };
    // Parsing skips leading spaces, reads a leading number and ignores what follows ("3x" is 3),
    // gives 0 when there is none, and knows the constants only in upper case and only as the whole
    // text ("EE" is 0).
    const Case aCases[] = {
        {"E", 2.7182817f},  {"PI", 3.1415927f}, {"1.5", 1.5f},  {"-2.5e-3", -2.5e-3f},
        {"5", 5.0f},        {" 7", 7.0f},       {"3x", 3.0f},   {"abc", 0.0f},
        {"", 0.0f},         {"e", 0.0f},        {"pi", 0.0f},   {"EE", 0.0f},
    };
    LogCapture capture;
    for (const Case& c : aCases)
        EXPECT_EQ(CFloat::FromString(c.szText), c.fValue) << c.szText;
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(CFloat, ToStringMarksWholeNumbers)
{
    struct Case
    {
        float fValue;
        const char* szText;
    };
    const Case aCases[] = {
        {2.0f, "2.0"}, {2.5f, "2.5"}, {-3.0f, "-3.0"}, {0.0f, "0.0"}, {0.25f, "0.25"},
        {1e10f, "10000000000.0"},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(CFloat::ToString(c.fValue).ToStdString(), c.szText);
    // The largest float prints in full, all 39 integer digits, with ".0" added.
    EXPECT_EQ(CFloat::ToString(CFloat::ms_fMaxValue).ToStdString(),
              "340282346638528859811704183484516925440.0");
}

TEST(CFloat, BeginsStringUsesTheFloatTable)
{
    struct Case
    {
        const char* szText;
        int nLength;
    };
    // BeginsString counts a number only with digits after a point or a complete exponent, so "5",
    // "5." and "1e" give 0, while the constants count just their own length ("PIE" gives 2).
    const Case aCases[] = {
        {"1.5", 3},  {".5", 2},   {"1e5", 3},  {"-2.5e-3", 7}, {"1.5x", 3}, {"5", 0},
        {"5.", 0},   {"1.e5", 0}, {"1ee5", 0}, {"+.5", 3},     {"1E+5", 4}, {"1e", 0},
        {"1e+", 0},  {"", 0},     {"E", 1},    {"Elephant", 1}, {"PIE", 2},  {"-.", 0},
        {"1.5.5", 3}, {"\xD9\xA3.5", 0},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(CFloat::BeginsString(c.szText), c.nLength) << c.szText;
}

TEST(CFloat, LimitsNaNAndSplit)
{
    EXPECT_EQ(CFloat::ms_fMaxValue, std::numeric_limits<float>::max());
    EXPECT_EQ(CFloat::ms_fMinValue, -std::numeric_limits<float>::max());

    EXPECT_TRUE(CFloat::IsNaN(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(CFloat::IsNaN(-std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(CFloat::IsNaN(std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(CFloat::IsNaN(-std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(CFloat::IsNaN(1.0f));

    float fIntegral = 0.0f;
    // The fraction keeps the sign of the input: -3.25 splits into -3 and -0.25.
    EXPECT_EQ(CFloat::SplitFraction(3.25f, fIntegral), 0.25f);
    EXPECT_EQ(fIntegral, 3.0f);
    EXPECT_EQ(CFloat::SplitFraction(-3.25f, fIntegral), -0.25f);
    EXPECT_EQ(fIntegral, -3.0f);
}
