/*
 * Checks the verification macros. Each returns true when its check fails and then logs one error
 * on the Verification channel, naming the checked expression, the calling function, the file and a
 * positive line. A passing check returns false and logs nothing. Setting the channel level to 0
 * mutes logging while results stay the same, and the Report functions are called directly with
 * caller details given by hand.
 */
#include "krcommon/Verify.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Kinds 0 to 4 pick one macro each and any other value the assert macro, so every log line names
// this same function.
struct CChecked
{
    // Each check reports the expression as written here.
    static bool Run(int nKind, const int* pValue)
    {
        switch (nKind)
        {
        case 0: return KR_IS_FALSE(pValue != nullptr);
        case 1: return KR_IS_NULL(pValue);
        case 2: return KR_HANDED_IN_NULL(pValue);
        case 3: return KR_CREATION_FAILED(pValue);
        case 4: return KR_CALL_FAILED(Succeeds(pValue));
        default: return KR_ASSERT_FAILED(pValue != nullptr);
        }
    }
    static bool Succeeds(const int* p) { return p != nullptr; }
};

} // namespace

TEST(Verify, EachKindLogsItsTextOnlyWhenTheCheckFails)
{
    const char* const aszTexts[] = {
        "pValue != nullptr is false", "pValue is NULL", "Handed in NULL pValue", "Creation of pValue failed",
        "Call Succeeds(pValue) failed", "Assert 'pValue != nullptr' failed",
    };
    const int nValue = 1;
    // A non-null pointer passes every check, and null fails each exactly once.
    for (int nKind = 0; nKind < 6; ++nKind)
    {
        LogCapture capture;
        EXPECT_FALSE(CChecked::Run(nKind, &nValue));
        EXPECT_TRUE(capture.Lines().empty());

        EXPECT_TRUE(CChecked::Run(nKind, nullptr));
        const auto lines = capture.Lines();
        ASSERT_EQ(lines.size(), 1u) << nKind;
        EXPECT_EQ(lines[0].strText, aszTexts[nKind]);
        EXPECT_EQ(lines[0].strChannel, "Verification");
        EXPECT_EQ(lines[0].nLevel, LVL_ERROR);
        EXPECT_EQ(lines[0].strFunction, "CChecked::Run");
        // The file is logged as the bare name Verify_test.cpp.
        EXPECT_EQ(lines[0].strFile, "Verify_test.cpp");
        EXPECT_GT(lines[0].nLine, 0);
    }
}

TEST(Verify, LoweredChannelStillFailsButLogsNothing)
{
    LogCapture capture;
    // Level 0 silences the channel; 7 is set back afterwards so later checks log again.
    VERIFY.SetMaxOutputLogLevel(0);
    const bool bFailed = CChecked::Run(1, nullptr);
    VERIFY.SetMaxOutputLogLevel(7);
    EXPECT_TRUE(bFailed);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(Verify, ReportsCalledDirectlyFollowTheChannelLevel)
{
    using Report = void (*)(const char*, const char*, const char*, int);
    // Called directly, each report still wraps the given text in its own phrase, so pValue becomes
    // 'pValue is false' or 'Call pValue failed'.
    const Report apfReports[] = {ReportIsFalse, ReportIsNull, ReportHandedInNull, ReportCreationFailed,
                                 ReportCallFailed};
    LogCapture capture;
    VERIFY.SetMaxOutputLogLevel(0);
    for (Report pfReport : apfReports)
        pfReport("pValue", "Caller::Method", "Caller.cpp", 12);
    VERIFY.SetMaxOutputLogLevel(7);
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();

    for (Report pfReport : apfReports)
        pfReport("pValue", "Caller::Method", "Caller.cpp", 12);
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"pValue is false", "pValue is NULL", "Handed in NULL pValue",
                                                        "Creation of pValue failed", "Call pValue failed"}));
}
