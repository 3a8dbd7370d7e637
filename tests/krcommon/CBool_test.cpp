/*
 * Checks CBool's text conversion both ways against a case table: FromString is true only for the
 * whole text "true" in any letter case, and BeginsString counts a leading "true" or "false", else
 * 0.
 */
#include "krcommon/CBool.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(CBool, TextBothWays)
{
    EXPECT_EQ(CBool::ToString(true), CKRString("true"));
    EXPECT_EQ(CBool::ToString(false), CKRString("false"));

    struct Case
    {
        const char* szText;
        bool bValue;
        int nBegins;
    };
    // Trailing text still begins with a word, while a leading blank begins nothing.
    const Case aCases[] = {
        {"true", true, 4},    {"TRUE", true, 4},    {"tRuE", true, 4},    {"false", false, 5},
        {"yes", false, 0},    {"1", false, 0},      {"", false, 0},       {"true ", false, 4},
        {"Falsehood", false, 5}, {"truex", false, 4}, {"tru", false, 0},  {" true", false, 0},
    };
    LogCapture capture;
    for (const Case& c : aCases)
    {
        EXPECT_EQ(CBool::FromString(c.szText), c.bValue) << c.szText;
        EXPECT_EQ(CBool::BeginsString(c.szText), c.nBegins) << c.szText;
    }
    EXPECT_TRUE(capture.Lines().empty());
}
