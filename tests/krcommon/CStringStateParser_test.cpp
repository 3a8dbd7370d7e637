/*
 * Tests the character-state parser on the shared int and float tables: how much of a string each
 * table accepts, and the trace it logs. TestString returns the length of the accepted prefix, or 0
 * when the string fails, so trailing text is cut off rather than rejected. Trace lines appear only
 * while TraceLevel has raised the channel; at the default level the same kind of parse logs
 * nothing.
 */
#include "krcommon/CStringStateParser.h"

#include "krcommon/LogChannels.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Raises "KR Common" to the tracing level for one test.
class TraceLevel
{
public:
    // Saves the current maximum before raising it so the destructor can put it back; without the
    // restore, later tests in the same process would also capture trace lines.
    TraceLevel() : m_nSaved(KRCOMMON.GetMaxOutputLogLevel()) { KRCOMMON.SetMaxOutputLogLevel(15); }
    ~TraceLevel() { KRCOMMON.SetMaxOutputLogLevel(m_nSaved); }

private:
    int m_nSaved;
};

} // namespace

TEST(CStringStateParser, IntTableAcceptsSignAndDigits)
{
    const CStringStateParser parser(CStringStateTable::GetIntTable());
    // "-12" passes the sign and both digits, so all 3 characters count; in "12a" the 'a' stops the
    // parse after 2, and "+-1" fails at once because a second sign is not accepted after the
    // first.
    EXPECT_EQ(parser.TestString("-12"), 3);
    EXPECT_EQ(parser.TestString("+"), 0);
    EXPECT_EQ(parser.TestString("12a"), 2);
    EXPECT_EQ(parser.TestString("+-1"), 0);
    EXPECT_EQ(parser.TestString(""), 0);
    // The int tables of CInt and CInt64 are separate objects with the same content.
    EXPECT_NE(&CStringStateTable::GetIntTable(), &CStringStateTable::GetInt64Table());
    EXPECT_EQ(CStringStateTable::GetInt64Table().GetName(), CKRString("int"));
}

TEST(CStringStateParser, TracesEachStepAtDebugLevel)
{
    TraceLevel trace;
    LogCapture capture;
    // The 'x' matches only the Default test, which finishes in Digits with "-1" accepted, so the
    // result is 2 and the last trace line is "Success: -1".
    EXPECT_EQ(CStringStateParser(CStringStateTable::GetIntTable()).TestString("-1x"), 2);
    const std::vector<std::string> vecExpected = {
        "-------------",
        "Parsing \"-1x\" using table int",
        "Using outcome of test Operator",
        "Moving position in state Operator",
        "Using outcome of test Digit",
        "Transitioning from Operator to Digits",
        "Moving position in state Digits",
        "Using outcome of test Default",
        "Hit finish in state Digits",
        "Success: -1",
    };
    EXPECT_EQ(capture.Texts(), vecExpected);
    const auto lines = capture.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].nLevel, 15);
    EXPECT_EQ(lines[0].strFunction, "CStringStateParser::TestString");

    capture.Clear();
    // For the float table a lone "5" reaches the end while still in PreDecimal, where ending is
    // not allowed, so the whole string fails with 0 and "Failure" is logged last.
    EXPECT_EQ(CStringStateParser(CStringStateTable::GetFloatTable()).TestString("5"), 0);
    EXPECT_TRUE(capture.Has("Found end while in state PreDecimal"));
    EXPECT_EQ(capture.Texts().back(), "Failure");
}

TEST(CStringStateParser, SilentBelowDebugLevel)
{
    LogCapture capture;
    EXPECT_EQ(CStringStateParser(CStringStateTable::GetFloatTable()).TestString("1.5"), 3);
    EXPECT_TRUE(capture.Lines().empty());
}
