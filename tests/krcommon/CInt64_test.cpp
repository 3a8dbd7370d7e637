/*
 * Tests 64-bit integer parsing, formatting and prefix measuring, including the names I64_MIN and
 * I64_MAX, and checks that each failure logs exactly one line at level 1 from CInt64::FromString.
 */
#include "krcommon/CInt64.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
} // namespace

TEST(CInt64, FromStringCasesAndFailureTexts)
{
    struct Case
    {
        const char* szText;
        bool bOk;
        std::int64_t nValue;
        const char* szLog; // the one line logged, or null
    };
    // One past the maximum, a trailing space and the 32-bit name INT_MAX all fail with the same
    // cast message, while empty text fails earlier with a different message.
    const Case aCases[] = {
        {"9223372036854775807", true, kMax, nullptr},
        {"-9223372036854775808", true, kMin, nullptr},
        {"+42", true, 42, nullptr},
        {"I64_MIN", true, kMin, nullptr},
        {"I64_MAX", true, kMax, nullptr},
        {"9223372036854775808", false, 0, "Couldn't cast '9223372036854775808' to an int64"},
        {"12 ", false, 0, "Couldn't cast '12 ' to an int64"},
        {"INT_MAX", false, 0, "Couldn't cast 'INT_MAX' to an int64"},
        {"", false, 0, "rStrValue.length() is false"},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        // Starting at 99 shows the out value is written even on failure, where every failing case
        // expects 0.
        std::int64_t nValue = 99;
        EXPECT_EQ(CInt64::FromString(c.szText, nValue), c.bOk) << c.szText;
        EXPECT_EQ(nValue, c.nValue) << c.szText;
        const auto lines = capture.Lines();
        if (c.szLog == nullptr)
        {
            EXPECT_TRUE(lines.empty()) << capture.Dump();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << capture.Dump();
        EXPECT_EQ(lines[0].strText, c.szLog);
        EXPECT_EQ(lines[0].nLevel, 1);
        EXPECT_EQ(lines[0].strFunction, "CInt64::FromString");
    }
}

TEST(CInt64, ToStringAndBeginsString)
{
    CKRString strText;
    ASSERT_TRUE(CInt64::ToString(kMin, strText));
    EXPECT_EQ(strText, CKRString("-9223372036854775808"));
    ASSERT_TRUE(CInt64::ToString(kMax, strText));
    EXPECT_EQ(strText, CKRString("9223372036854775807"));

    // BeginsString measures the leading integer or name: "I64_MAXed" gives 7 for the name alone,
    // and "-123x" gives 4 with the sign counted.
    EXPECT_EQ(CInt64::BeginsString("I64_MAXed"), 7);
    EXPECT_EQ(CInt64::BeginsString("I64_MIN"), 7);
    EXPECT_EQ(CInt64::BeginsString("INT_MAX"), 0);
    EXPECT_EQ(CInt64::BeginsString("-123x"), 4);
    EXPECT_EQ(CInt64::BeginsString(""), 0);
}
