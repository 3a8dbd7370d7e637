/*
 * Tests the shared behaviour of the element-parser base through CPlainParser, a minimal subclass
 * for an element named elt with no parent. GetSingleAttribute takes a list of candidate names,
 * returns the index of the one that is present and writes out its value, or returns -1 and logs
 * why. A blank candidate lets the element give none of the others. The defaults accept character
 * data, refuse every child with a level-1 message on the Tobble XML System channel, and report an
 * empty file name and directory when no file is being read.
 */
#include "krcommon/CXMLElementParser.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

class CPlainParser : public CXMLElementParser
{
public:
    CPlainParser() : CXMLElementParser("elt", nullptr) {}
    bool HandleStart(const XMLAttributeMap&) override { return true; }
    bool HandleEnd() override { return true; }
};

} // namespace

TEST(CXMLElementParser, GetSingleAttributeFindsTheOneAllowed)
{
    struct Case
    {
        XMLAttributeMap mapAttributes;
        std::vector<CKRString> vecCandidates;
        int nIndex;
        std::string strValue;
        std::string strLogged;
    };
    // With a=1 and b=2 both present the result is -1 with "requires only one"; z in the second
    // case is not a candidate, so it is ignored and a gives index 0.
    const Case aCases[] = {
        {{{"b", "2"}}, {"a", "b"}, 1, "2", ""},
        {{{"a", "1"}, {"z", "9"}}, {"a", "b"}, 0, "1", ""},
        {{}, {"a", "", "b"}, 1, "", ""},
        {{{"b", "2"}}, {"a", "", "b"}, 2, "2", ""},
        {{{"a", "1"}, {"b", "2"}}, {"a", "b"}, -1, "", "<elt> requires only one of the following attributes: a, b"},
        {{}, {"a", "b"}, -1, "", "<elt> requires one of the following attributes: a, b"},
        {{}, {}, -1, "", "<elt> requires one of the following attributes: "},
        {{}, {"", "a", ""}, -1, "", "Handed in list with more than one blank attribute for element <elt>"},
    };
    CPlainParser parser;
    for (const Case& c : aCases)
    {
        LogCapture capture;
        CKRString strValue = "stale";
        // The value starts as "stale" so each case shows it is overwritten: it is empty after -1
        // and after the blank choice.
        EXPECT_EQ(parser.GetSingleAttribute(c.mapAttributes, c.vecCandidates, strValue), c.nIndex) << c.strLogged;
        EXPECT_EQ(strValue.ToStdString(), c.strValue);
        if (c.strLogged.empty())
            EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
        else
            EXPECT_TRUE(capture.Has(c.strLogged)) << capture.Dump();
    }
}

TEST(CXMLElementParser, DefaultsAcceptTextAndRefuseChildren)
{
    auto spParser = std::make_shared<CPlainParser>();
    LogCapture capture;
    EXPECT_TRUE(spParser->HandleCharData("text"));
    EXPECT_EQ(spParser->HandleChildElement("child"), nullptr);
    // The refusal comes from the base handler, which logs at level 1 on the XML channel and names
    // the element.
    const CapturedLogLine* pLine = capture.Find("<elt> does not support child elements.");
    ASSERT_NE(pLine, nullptr);
    EXPECT_EQ(pLine->strChannel, "Tobble XML System");
    EXPECT_EQ(pLine->nLevel, 1);
    EXPECT_EQ(pLine->strFunction, "CXMLElementParser::HandleChildElement");
    EXPECT_TRUE(spParser->GetCurFileName().empty());
    EXPECT_TRUE(spParser->GetCurFileDirectory().empty());
}
