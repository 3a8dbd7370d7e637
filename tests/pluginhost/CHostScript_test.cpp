/*
 * Checks that the script parser turns each kind of line into a CScriptStep with its fields, and
 * that broken lines are refused with a message. The first test reuses one step object across
 * parses, so the second source line also shows that options left out return to their defaults
 * instead of keeping the values of the line before.
 */
#include "pluginhost/CHostScript.h"

#include <gtest/gtest.h>

namespace {

TEST(CHostScriptTest, ParsesEveryStepWithItsArguments)
{
    qph::CScriptStep step;
    std::string strError;
    ASSERT_TRUE(qph::CHostScript::ParseStep("load /m/np.so", step, strError)) << strError;
    EXPECT_EQ(step.m_eKind, qph::CScriptStep::STEP_LOAD);
    EXPECT_EQ(step.m_strPath, "/m/np.so");

    // length=unknown is read as an announced length of zero, not as no length.
    ASSERT_TRUE(qph::CHostScript::ParseStep("source file:///x.qud /tmp/x piece=3 length=unknown fail", step, strError))
        << strError;
    EXPECT_EQ(step.m_eKind, qph::CScriptStep::STEP_SOURCE);
    EXPECT_EQ(step.m_strUrl, "file:///x.qud");
    EXPECT_EQ(step.m_strPath, "/tmp/x");
    EXPECT_EQ(step.m_source.m_nPieceSize, 3u);
    EXPECT_EQ(step.m_source.m_nAnnouncedLength, std::optional<std::uint64_t>(0));
    EXPECT_TRUE(step.m_source.m_bFailOpen);
    // piece and fail are absent here, and the asserts show they fall back to 0 and false after the
    // line above set them.
    ASSERT_TRUE(qph::CHostScript::ParseStep("source u f length=12", step, strError)) << strError;
    EXPECT_EQ(step.m_source.m_nAnnouncedLength, std::optional<std::uint64_t>(12));
    EXPECT_EQ(step.m_source.m_nPieceSize, 0u);
    EXPECT_FALSE(step.m_source.m_bFailOpen);

    // A parameter splits at its first '=' only, so data keeps "a=b", and a name with nothing after
    // '=' gets an empty value.
    ASSERT_TRUE(qph::CHostScript::ParseStep("embed p1 application/x-quillmoor-game data=a=b windowless= ", step, strError));
    EXPECT_EQ(step.m_strId, "p1");
    EXPECT_EQ(step.m_strName, "application/x-quillmoor-game");
    EXPECT_EQ(step.m_params, (qph::CParamList {{"data", "a=b"}, {"windowless", ""}}));

    // Leading whitespace before the verb is skipped.
    ASSERT_TRUE(qph::CHostScript::ParseStep("\tresize p1 640 480", step, strError));
    EXPECT_EQ(step.m_eKind, qph::CScriptStep::STEP_RESIZE);
    EXPECT_EQ(step.m_nWidth, 640);
    EXPECT_EQ(step.m_nHeight, 480);

    // Arguments are JSON-like values: a quoted string may hold blanks, numbers become doubles,
    // null gives the empty value, and lists and objects nest.
    ASSERT_TRUE(qph::CHostScript::ParseStep(R"(call p1 isPlayerVersionSupported "2.8 x" 3 true null [1, "a b"] {"k": [2]})",
                                            step, strError))
        << strError;
    EXPECT_EQ(step.m_strName, "isPlayerVersionSupported");
    const qpk::CHostValueList expected = {
        qpk::CHostValue("2.8 x"),
        qpk::CHostValue(3.0),
        qpk::CHostValue(true),
        qpk::CHostValue(),
        qpk::CHostValue::List({qpk::CHostValue(1.0), qpk::CHostValue("a b")}),
        qpk::CHostValue::Object({{"k", qpk::CHostValue::List({qpk::CHostValue(2.0)})}}),
    };
    EXPECT_EQ(step.m_args, expected);

    ASSERT_TRUE(qph::CHostScript::ParseStep("pump 250", step, strError));
    EXPECT_EQ(step.m_nMilliseconds, 250u);
}

TEST(CHostScriptTest, RefusesMalformedSteps)
{
    // Each line breaks one rule: an unknown verb, too few or too many words, a zero or non-numeric
    // piece size, a negative length, an unknown source flag, a parameter with no name or no '=', a
    // negative or out-of-range size, or a value that is unterminated or misspelled.
    const char* szLines[] = {
        "",
        "launch x",
        "load",
        "load a b",
        "unload now",
        "source u",
        "source u f piece=0",
        "source u f piece=x",
        "source u f length=-1",
        "source u f sometimes",
        "embed a",
        "embed a mime =v",
        "embed a mime novalue",
        "attach a 10",
        "attach a -1 10",
        "attach a 10 99999999999",
        "resize a 1 2 3",
        "call a",
        "call a m [1, 2",
        "call a m \"open",
        "call a m tru",
        "call a m 1x",
        "call a m {\"a\":}",
        "pump -5",
        "pump soon",
        "paint",
        "destroy a b",
    };
    for (const char* szLine : szLines)
    {
        qph::CScriptStep step;
        std::string strError;
        // Every refusal must also fill strError, so a failed script can report why.
        EXPECT_FALSE(qph::CHostScript::ParseStep(szLine, step, strError)) << szLine;
        EXPECT_FALSE(strError.empty()) << szLine;
    }
}

} // namespace
