/*
 * Feeds update documents to a CQUDLoader in pieces and checks the result of each piece, the
 * six-field record it fills and the lines it logs. A loader is started once with a resource name
 * and a positive total. Each ParseData call must then continue at the count of bytes taken so far,
 * and must stay within the total when offset and length are added without 32-bit wrap. Pieces
 * before the last give PARSE_NEED_MORE_DATA, the piece that reaches the total gives
 * PARSE_COMPLETE, and any refused check or document gives PARSE_FAILED. GetQUDDesc is null before
 * the start and afterwards keeps whatever elements were accepted before a failure.
 */
#include "quillmoor/plugin/CQUDLoader.h"

#include "quillmoor/plugin/CQUDDesc.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

// One element of each accepted kind, plus free text between elements that leaves the record
// untouched.
const std::string FULL_DOCUMENT = R"(<?xml version="1.0" encoding="UTF-8"?>
<update>
  <product name="Moorland"/>
  text between the elements
  <playable name="Main" type="standard"/>
  <content_warehouse server="cw.example" port="8080"/>
  <pointer value="moorland-live"/>
</update>
)";

// The six fields, in the record's order.
struct Record
{
    // Defaulted equality lets a whole record be compared in one EXPECT_EQ.
    std::string strProductName, strPlayableName, strPlayableType, strCWServer, strCWPort, strPointer;
    bool operator==(const Record&) const = default;
};

// Prints a record on one line with fields separated by '|', so a failed comparison shows every
// field.
std::ostream& operator<<(std::ostream& os, const Record& r)
{
    return os << "{" << r.strProductName << "|" << r.strPlayableName << "|" << r.strPlayableType << "|"
              << r.strCWServer << "|" << r.strCWPort << "|" << r.strPointer << "}";
}

// Copies the getters in Record's field order, so the brace-built expectations list the fields in
// that same order.
Record Read(const CQUDDesc& rDesc)
{
    return {rDesc.GetProductName().ToStdString(), rDesc.GetPlayableName().ToStdString(),
            rDesc.GetPlayableType().ToStdString(), rDesc.GetCWServer().ToStdString(),
            rDesc.GetCWPort().ToStdString(),      rDesc.GetPointer().ToStdString()};
}

// Feeds the whole text in pieces of nPiece bytes; the results, one per piece.
std::vector<CQUDLoader::ParseResult> Feed(CQUDLoader& rLoader, const std::string& strText, std::size_t nPiece)
{
    std::vector<CQUDLoader::ParseResult> vecResults;
    // The total announced is exactly the text's size, so the last piece ends at the total; that is
    // the piece that can report completion.
    EXPECT_TRUE(rLoader.StartIncrementalLoad(CKRString("http://pages.example/game.qud"),
                                             static_cast<std::int32_t>(strText.size())));
    // Each piece starts where the previous one ended and the last may be shorter. For example, 20
    // bytes in pieces of 7 go as offsets 0, 7 and 14 with lengths 7, 7 and 6.
    for (std::size_t nAt = 0; nAt < strText.size(); nAt += nPiece)
    {
        const std::size_t nLength = std::min(nPiece, strText.size() - nAt);
        vecResults.push_back(rLoader.ParseData(strText.data() + nAt, static_cast<std::int32_t>(nAt),
                                               static_cast<std::int32_t>(nLength)));
        // Stopping at the first failure makes the failing result the last entry, with nothing fed
        // after it.
        if (vecResults.back() == CQUDLoader::PARSE_FAILED)
            break;
    }
    return vecResults;
}

} // namespace

// The piece sizes are the whole text, just over half (two pieces), 7 bytes and single bytes. Every
// split must end COMPLETE after only NEED_MORE_DATA results and yield the same record, so element
// boundaries falling inside a piece change nothing.
TEST(CQUDLoader, EverySplitOfADocumentFillsTheSameRecord)
{
    const Record expected {"Moorland", "Main", "standard", "cw.example", "8080", "moorland-live"};
    for (const std::size_t nPiece : {FULL_DOCUMENT.size(), FULL_DOCUMENT.size() / 2 + 1, std::size_t {7}, std::size_t {1}})
    {
        SCOPED_TRACE(nPiece);
        CQUDLoader objLoader;
        // No record exists before the load has started.
        EXPECT_EQ(nullptr, objLoader.GetQUDDesc());
        const auto vecResults = Feed(objLoader, FULL_DOCUMENT, nPiece);
        ASSERT_FALSE(vecResults.empty());
        EXPECT_EQ(CQUDLoader::PARSE_COMPLETE, vecResults.back());
        // end() - 1 leaves out the last result, checked above; for a single piece the range is
        // empty and all_of holds.
        EXPECT_TRUE(std::all_of(vecResults.begin(), vecResults.end() - 1,
                                [](auto eResult) { return eResult == CQUDLoader::PARSE_NEED_MORE_DATA; }));
        ASSERT_NE(nullptr, objLoader.GetQUDDesc());
        EXPECT_EQ(expected, Read(*objLoader.GetQUDDesc()));
    }
}

// Documents that complete without error, showing the record after repeated, empty or unchecked
// elements.
TEST(CQUDLoader, AcceptedDocumentsAndWhatTheyLeaveInTheRecord)
{
    struct Case
    {
        const char* szDocument;
        Record expected;
    };
    const Case aCases[] = {
        // Nothing but an empty <update>: every field stays empty.
        {"<update/>", {}},
        // The last accepted element wins.
        {R"(<update><pointer value="first"/><pointer value="second"/></update>)", {"", "", "", "", "", "second"}},
        // Neither attribute empties both fields, even after an earlier element set them.
        {R"(<update><content_warehouse server="cw" port="1"/><content_warehouse/></update>)", {}},
        // The type is kept as written, not checked.
        {R"(<update><playable name="n" type="no such type"/></update>)", {"", "n", "no such type", "", "", ""}},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szDocument);
        CQUDLoader objLoader;
        // A piece of 1000 bytes is larger than each of these documents, so each goes in whole and
        // must complete at once.
        const auto vecResults = Feed(objLoader, rCase.szDocument, 1000);
        ASSERT_EQ(1u, vecResults.size());
        EXPECT_EQ(CQUDLoader::PARSE_COMPLETE, vecResults[0]);
        EXPECT_EQ(rCase.expected, Read(*objLoader.GetQUDDesc()));
    }
}

// Each refused document gives the log channel and exact text of the rule it broke, plus the record
// left behind. Elements accepted before the refusal stay, such as the pointer before <pointers> or
// the product whose child was refused. An empty required attribute counts as missing, and
// content_warehouse needs both server and port or neither.
TEST(CQUDLoader, RefusedDocumentsLogTheirRuleAndKeepOnlyWhatWasAcceptedBefore)
{
    struct Case
    {
        const char* szDocument;
        const char* szChannel;
        const char* szText;
        Record expected;
    };
    // Element and attribute rules log on the Quillmoor channel; the child-element rule on product
    // logs on the XML system's channel.
    const char* const QUILLMOOR = "Quillmoor";
    const char* const TOBBLE = "Tobble XML System";
    const Case aCases[] = {
        {"<updates/>", QUILLMOOR, "<updates> is not a valid top level element", {}},
        {R"(<update version="2"/>)", QUILLMOOR, "<update> does not take any attributes", {}},
        {R"(<update><pointer value="p"/><pointers/></update>)", QUILLMOOR, "<pointers> is not a valid child of <update>",
         {"", "", "", "", "", "p"}},
        {R"(<update><product name="a" edition="b"/></update>)", QUILLMOOR,
         "Unknown attribute 'edition' for element <product>", {}},
        {R"(<update><product name=""/></update>)", QUILLMOOR, "<product> missing required attribute 'name'.", {}},
        {"<update><playable/></update>", QUILLMOOR, "<playable> missing required attribute 'type'.", {}},
        {R"(<update><playable type="mod"/></update>)", QUILLMOOR, "<playable> missing required attribute 'name'.", {}},
        {R"(<update><playable name="n" type="t" colour="x"/></update>)", QUILLMOOR,
         "Unknown attribute 'colour' for element <playable>", {}},
        {R"(<update><content_warehouse server="cw"/></update>)", QUILLMOOR,
         "<content_warehouse> requires either both 'server' and 'port' attributes or neither of them.", {}},
        {R"(<update><content_warehouse server="cw" port=""/></update>)", QUILLMOOR,
         "<content_warehouse> requires either both 'server' and 'port' attributes or neither of them.", {}},
        {R"(<update><content_warehouse port="1" via="x"/></update>)", QUILLMOOR,
         "Unknown attribute 'via' for element <content_warehouse>", {}},
        {R"(<update><pointer value=""/></update>)", QUILLMOOR, "<pointer> missing required attribute 'value'.", {}},
        {R"(<update><pointer value="p" extra="1"/></update>)", QUILLMOOR,
         "Unknown attribute 'extra' for element <pointer>", {}},
        {R"(<update><product name="a"><name/></product></update>)", TOBBLE, "<product> does not support child elements.",
         {"a", "", "", "", "", ""}},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szDocument);
        LogCapture objCapture;
        CQUDLoader objLoader;
        const auto vecResults = Feed(objLoader, rCase.szDocument, 1000);
        ASSERT_EQ(1u, vecResults.size());
        EXPECT_EQ(CQUDLoader::PARSE_FAILED, vecResults[0]);
        // Find returns the captured line itself, so its channel and level can be checked as well
        // as its text.
        const CapturedLogLine* pLine = objCapture.Find(rCase.szText);
        ASSERT_NE(nullptr, pLine) << objCapture.Dump();
        EXPECT_EQ(rCase.szChannel, pLine->strChannel);
        EXPECT_EQ(1, pLine->nLevel);
        // Besides the rule's own line, the failed parser call is logged under its call text.
        EXPECT_TRUE(objCapture.Has("Call m_pParser->ParseLastBuffer(nLength, bIsFinal) failed"));
        EXPECT_EQ(rCase.expected, Read(*objLoader.GetQUDDesc()));
    }
}

// A missing end tag, a mismatched end tag and a cut inside an attribute value, fed 4 bytes at a
// time. Each must end in PARSE_FAILED, with the parser's error line starting with the resource
// name given at the start.
TEST(CQUDLoader, MalformedOrCutDocumentsFailAtTheLastPiece)
{
    for (const std::string& strDocument : {std::string(R"(<update><pointer value="p"/>)"),
                                          std::string(R"(<update><pointer value="p"></update>)"),
                                          std::string(R"(<update><pointer value="p)")})
    {
        SCOPED_TRACE(strDocument);
        LogCapture objCapture;
        CQUDLoader objLoader;
        const auto vecResults = Feed(objLoader, strDocument, 4);
        ASSERT_FALSE(vecResults.empty());
        EXPECT_EQ(CQUDLoader::PARSE_FAILED, vecResults.back());
        // The resource name leads the parser's error line.
        EXPECT_TRUE(objCapture.HasSubstring("http://pages.example/game.qud(")) << objCapture.Dump();
    }
    // A document cut before its end tag parses piece by piece and fails only at the last one.
    CQUDLoader objLoader;
    // The text is 28 bytes, so pieces of 14 make exactly two. The first is accepted; the second
    // reaches the total and fails because <update> is never closed.
    const auto vecResults = Feed(objLoader, R"(<update><pointer value="p"/>)", 14);
    EXPECT_EQ((std::vector<CQUDLoader::ParseResult> {CQUDLoader::PARSE_NEED_MORE_DATA,
                                                      CQUDLoader::PARSE_FAILED}),
              vecResults);
}

// A total of 0 or -5 is refused by the positive-total check before anything else. A second start
// on a started loader fails on the check that no record exists yet.
TEST(CQUDLoader, StartChecksInOrder)
{
    for (const std::int32_t nTotal : {0, -5})
    {
        LogCapture objCapture;
        CQUDLoader objLoader;
        EXPECT_FALSE(objLoader.StartIncrementalLoad(CKRString("r"), nTotal));
        EXPECT_TRUE(objCapture.Has("nDataLength > 0 is false")) << objCapture.Dump();
    }
    LogCapture objCapture;
    CQUDLoader objLoader;
    ASSERT_TRUE(objLoader.StartIncrementalLoad(CKRString("r"), 10));
    // A loader is started once in its life.
    EXPECT_FALSE(objLoader.StartIncrementalLoad(CKRString("r"), 10));
    // Texts lists every captured line in order, so the first start logged nothing and the second
    // logged only this check.
    EXPECT_EQ((std::vector<std::string> {"m_spQUDDesc == 0 is false"}), objCapture.Texts());
}

TEST(CQUDLoader, PieceChecksInOrder)
{
    // The 9 bytes of "<update/>" plus 91 spaces make the 100 bytes announced.
    const std::string strDocument = "<update/>" + std::string(91, ' '); // 100 bytes
    const char* const pData = strDocument.data();
    struct Case
    {
        const char* pvBuffer;
        std::int32_t nOffset;
        std::int32_t nLength;
        std::vector<std::string> vecTexts;
    };
    // Each against a loader that took the first 10 bytes of the 100 announced.
    const Case aCases[] = {
        {nullptr, -1, 0, {"Handed in NULL pvBuffer"}},
        {pData, -1, 0, {"nOffset >= 0 is false"}},
        {pData, 10, 0, {"nLength > 0 is false"}},
        {pData, 5, 5, {"nOffset == m_nReadSoFar is false"}},
        {pData, 11, 5, {"nOffset == m_nReadSoFar is false"}},
        {pData, 10, 91, {"nOffset + nLength <= m_nDataLength is false", "10 + 91 > 100"}},
        // The sum passes the 32-bit range; it is still compared whole.
        {pData, 10, INT_MAX, {"nOffset + nLength <= m_nDataLength is false", "10 + 2147483647 > 100"}},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.vecTexts.front());
        CQUDLoader objLoader;
        ASSERT_TRUE(objLoader.StartIncrementalLoad(CKRString("r"), 100));
        // Every row starts from the same point: 10 bytes taken of 100.
        ASSERT_EQ(CQUDLoader::PARSE_NEED_MORE_DATA, objLoader.ParseData(pData, 0, 10));
        LogCapture objCapture;
        EXPECT_EQ(CQUDLoader::PARSE_FAILED, objLoader.ParseData(rCase.pvBuffer, rCase.nOffset, rCase.nLength));
        EXPECT_EQ(rCase.vecTexts, objCapture.Texts());
    }
    {
        // Before the start; then, after completion, any further piece runs past the total.
        LogCapture objCapture;
        CQUDLoader objLoader;
        // Before the start there is no parser, and that check comes before any other.
        EXPECT_EQ(CQUDLoader::PARSE_FAILED, objLoader.ParseData(pData, 0, 10));
        EXPECT_EQ((std::vector<std::string> {"m_pParser is NULL"}), objCapture.Texts());
        ASSERT_TRUE(objLoader.StartIncrementalLoad(CKRString("r"), 100));
        EXPECT_EQ(CQUDLoader::PARSE_NEED_MORE_DATA, objLoader.ParseData(pData, 0, 90));
        EXPECT_EQ(CQUDLoader::PARSE_COMPLETE, objLoader.ParseData(pData + 90, 90, 10));
        objCapture.Clear();
        // After 90 + 10 bytes the read count equals the total, so offset 100 passes the offset
        // check. Its sum of 101 is then refused by the total check before the parser is reached.
        EXPECT_EQ(CQUDLoader::PARSE_FAILED, objLoader.ParseData(pData, 100, 1));
        EXPECT_EQ((std::vector<std::string> {"nOffset + nLength <= m_nDataLength is false", "100 + 1 > 100"}),
                  objCapture.Texts());
    }
}

// Announcing INT_MAX as the total lets a later offset plus length go past the 32-bit range.
TEST(CQUDLoader, TheTotalNearTheIntegerLimitIsComparedWithoutWrapping)
{
    LogCapture objCapture;
    CQUDLoader objLoader;
    ASSERT_TRUE(objLoader.StartIncrementalLoad(CKRString("r"), INT_MAX));
    ASSERT_EQ(CQUDLoader::PARSE_NEED_MORE_DATA, objLoader.ParseData("<update>", 0, 8));
    // 8 + (INT_MAX - 4) wraps in 32 bits to a negative sum that would pass the check.
    EXPECT_EQ(CQUDLoader::PARSE_FAILED, objLoader.ParseData("x", 8, INT_MAX - 4));
    // The logged operands are 8 and 2147483643, whose true sum 2147483651 exceeds 2147483647.
    EXPECT_TRUE(objCapture.Has("8 + 2147483643 > 2147483647")) << objCapture.Dump();
}

TEST(CQUDLoader, TheCounterStaysAdvancedAfterAFailedParse)
{
    // "<bogus>" is 7 bytes and the 13 spaces bring the total to 20. The first piece fails on the
    // top-level element rule.
    const std::string strDocument = "<bogus>" + std::string(13, ' ');
    LogCapture objCapture;
    CQUDLoader objLoader;
    ASSERT_TRUE(objLoader.StartIncrementalLoad(CKRString("r"), 20));
    EXPECT_EQ(CQUDLoader::PARSE_FAILED, objLoader.ParseData(strDocument.data(), 0, 7));
    objCapture.Clear();
    // The failed piece's bytes were counted: the same offset again is refused ...
    EXPECT_EQ(CQUDLoader::PARSE_FAILED, objLoader.ParseData(strDocument.data(), 0, 7));
    EXPECT_EQ((std::vector<std::string> {"nOffset == m_nReadSoFar is false"}), objCapture.Texts());
    objCapture.Clear();
    // ... and the next one reaches the parser, which stays failed.
    EXPECT_EQ(CQUDLoader::PARSE_FAILED, objLoader.ParseData(strDocument.data() + 7, 7, 13));
    EXPECT_TRUE(objCapture.Has("Call m_pParser->ParseLastBuffer(nLength, bIsFinal) failed")) << objCapture.Dump();
}
