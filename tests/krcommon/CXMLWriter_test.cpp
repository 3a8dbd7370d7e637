/*
 * Checks the XML writer end to end by sending its output to an in-memory text consumer and
 * comparing the exact bytes: declaration, indentation, escaping and the recorded error list. Each
 * document is driven in order: StartDocument, then nested element, text and comment calls, then
 * EndDocument. For misuse, each test checks that the refused call adds one error string and writes
 * nothing. Escaping warnings about dropped control characters go through the logger, so LogCapture
 * counts them and checks their text, channel and level.
 */
#include "krcommon/CXMLWriter.h"

#include "krcommon/CDataConsumerWithSimpleBuffer.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Appends every byte the writer hands over to m_strText. Setting m_bRefuse makes each ConsumeData
// call fail and append nothing, and the writer reports that as a failed line write.
class CTextConsumer : public CDataConsumerWithSimpleBuffer
{
public:
    // The consumed count is simply the accumulated text length, because nothing is ever dropped
    // once appended.
    std::uint64_t GetBytesConsumed() const override { return m_strText.size(); }
    bool ConsumeData(const void* pvData, std::uint32_t byteCount) override
    {
        if (m_bRefuse)
            return false;
        m_strText.append(static_cast<const char*>(pvData), byteCount);
        return true;
    }

    std::string m_strText;
    bool m_bRefuse = false;
};

// Every finished document starts with this line, so each expected output below is built as DECL
// plus the body.
const std::string DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Copies the error list into plain strings in index order, so a whole list can be compared against
// an expected vector in one check.
std::vector<std::string> Errors(const CXMLWriter& writer)
{
    std::vector<std::string> vecErrors;
    for (int i = 0; i < writer.GetErrorCount(); ++i)
        vecErrors.push_back(writer.GetError(i).ToStdString());
    return vecErrors;
}

} // namespace

TEST(CXMLWriter, WritesTheDocumentLayout)
{
    CTextConsumer output;
    CXMLWriter writer("\t");
    CXMLAttributeList attributes;
    attributes.Add("b", "2");
    attributes.Add("a", "1");
    // A duplicate name is kept rather than replaced. The expected output shows a="1" and a="x" in
    // insertion order, unsorted.
    attributes.Add("a", "x");
    writer.StartDocument(&output);
    // The namespace argument becomes an xmlns attribute placed before the list's own attributes.
    writer.StartElement("root", attributes, "urn:ns");
    // Empty text content produces a self-closing tag, as the <leaf/> line shows.
    writer.WriteElement("leaf", "");
    writer.StartElement("mid");
    // Element text is escaped, so '>' comes out as &gt;.
    writer.WriteElement("text", "a > b");
    writer.WriteElement("attr", attributes, "", "");
    writer.EndElement();
    writer.EndElement();
    writer.EndDocument();
    EXPECT_EQ(output.m_strText, DECL + "<root xmlns=\"urn:ns\" b=\"2\" a=\"1\" a=\"x\">\n"
                                       "\t<leaf/>\n"
                                       "\t<mid>\n"
                                       "\t\t<text>a &gt; b</text>\n"
                                       "\t\t<attr b=\"2\" a=\"1\" a=\"x\"/>\n"
                                       "\t</mid>\n"
                                       "</root>\n");
    EXPECT_FALSE(writer.HasErrors());
    // Pins the declaration constant at 38 bytes, which is the length of DECL's text before its
    // newline.
    EXPECT_EQ(std::string(XML_DECLARATION_LINE).size(), 38u);
}

TEST(CXMLWriter, EscapesAttributeValuesAndText)
{
    // Each case holds an input, its expected double-quoted attribute escape, its expected text
    // escape, and how many control characters are dropped.
    struct Case
    {
        std::string strIn;
        std::string strAttribute;
        std::string strText;
        int nWarnings;
    };
    // Attribute escaping turns quotes, tab, LF and CR into entities. Text escaping keeps quotes,
    // tab and LF and encodes only CR. Apostrophes stay in both, already-escaped input is escaped
    // again, and bytes from 0x7F up pass through unchanged.
    const Case aCases[] = {
        {"a<b&\"c\"'", "a&lt;b&amp;&quot;c&quot;'", "a&lt;b&amp;\"c\"'", 0},
        {"&amp;", "&amp;amp;", "&amp;amp;", 0},
        // A raw CR in text would read back as LF.
        {"t\tl\nc\r.", "t&#9;l&#10;c&#13;.", "t\tl\nc&#13;.", 0},
        {"x\x01y\x1F\x01z", "xyz", "xyz", 3},
        {"\xC3\xA9\x7F", "\xC3\xA9\x7F", "\xC3\xA9\x7F", 0},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        EXPECT_EQ(CXMLWriter::EscapeForDQAttrValue(CKRString(std::string_view(c.strIn))).ToStdString(), c.strAttribute);
        EXPECT_EQ(CXMLWriter::EscapeForText(CKRString(std::string_view(c.strIn))).ToStdString(), c.strText);
        // Both escape functions run on every input and each dropped character logs once per call.
        // The expected line count is therefore twice the case's count; for x\x01y\x1F\x01z that is
        // 2 * 3 = 6.
        EXPECT_EQ(static_cast<int>(capture.Lines().size()), 2 * c.nWarnings) << c.strIn;
    }

    LogCapture capture;
    // The warnings come out ordered by character value, not by position: 0x1f comes first in the
    // input but is reported last.
    CXMLWriter::EscapeForDQAttrValue("a\x1F\x01\x02");
    const std::vector<std::string> vecExpected = {"Control character 0x01 discarded (no valid xml encoding)",
                                                  "Control character 0x02 discarded (no valid xml encoding)",
                                                  "Control character 0x1f discarded (no valid xml encoding)"};
    EXPECT_EQ(capture.Texts(), vecExpected);
    // Escaping warnings use the KR Common channel at level 4.
    EXPECT_EQ(capture.Lines()[0].strChannel, "KR Common");
    EXPECT_EQ(capture.Lines()[0].nLevel, 4);
}

TEST(CXMLWriter, MisuseIsRecordedAndWritesNothing)
{
    CTextConsumer output;
    CXMLWriter writer("\t");
    // Each refused call below adds exactly one entry, in call order, and writes nothing to the
    // consumer.
    writer.WriteLine("early");
    writer.StartDocument(nullptr);
    writer.StartDocument(&output);
    // This second start is refused, but the first start already wrote the declaration to output.
    writer.StartDocument(&output);
    writer.EndElement();
    writer.EndCDATAElement();
    // An element is still open, so EndDocument is refused and the output stays at the declaration
    // plus <open>.
    writer.StartElement("open");
    writer.EndDocument();
    EXPECT_EQ(Errors(writer), (std::vector<std::string> {
                                  "Tried to write line when not in a document.",
                                  "Handed in NULL output consumer.",
                                  "Tried to start a new document while already writing to an existing document.",
                                  "Got call to end element when no element had been started.",
                                  "Tried to end a CDATA element while not in a CDATA element.",
                                  "Tried to end the document while inside of an element.",
                              }));
    EXPECT_EQ(output.m_strText, DECL + "<open>\n");
    // Indexes past the end or below zero return an empty string instead of failing.
    EXPECT_EQ(writer.GetError(6), "");
    EXPECT_EQ(writer.GetError(-1), "");

    // The errors survive the next document, which starts again at indentation 0.
    CTextConsumer second;
    writer.StartDocument(&second);
    writer.WriteElement("e", "t");
    writer.EndDocument();
    EXPECT_EQ(second.m_strText, DECL + "<e>t</e>\n");
    // Six entries remain, so a new StartDocument leaves the list alone; only ClearErrors empties
    // it.
    EXPECT_EQ(writer.GetErrorCount(), 6);
    writer.ClearErrors();
    EXPECT_FALSE(writer.HasErrors());

    // A consumer that refuses lines.
    CTextConsumer refusing;
    refusing.m_bRefuse = true;
    // Both StartDocument and EndDocument run against the refusing consumer, yet only one write
    // failure is recorded.
    writer.StartDocument(&refusing);
    writer.EndDocument();
    EXPECT_EQ(Errors(writer), (std::vector<std::string> {"Failed to write line to output file."}));
}

TEST(CXMLWriter, CDATAElementsAndTheirRules)
{
    CTextConsumer output;
    // Two-space indentation, so each nesting level shows as two more spaces.
    CXMLWriter writer("  ");
    CXMLAttributeList shortList;
    shortList.Add("k", "v");
    CXMLAttributeList longList;
    longList.Add("first", "a value that is long enough");
    longList.Add("second", "to push the tag past eighty bytes \"q\"");
    writer.StartDocument(&output);
    writer.StartElement("doc");
    writer.StartCDATAElement("short", shortList, "", true);
    // Text inside CDATA is not escaped and is indented one level below the CDATA element.
    writer.WriteText("a < b & c");
    // Element starts and ends, complete elements and comments are all refused inside CDATA. Each
    // is recorded and nothing is written into the section.
    writer.StartElement("x");
    writer.EndElement();
    writer.WriteElement("y", "t");
    writer.WriteComment("c");
    writer.EndCDATAElement();
    // With the flag set and this long tag, the tag is split. Each attribute, the xmlns one first,
    // goes on its own line one level deeper, and the closing '>' gets its own line.
    writer.StartCDATAElement("long", longList, "urn:n", true);
    writer.EndCDATAElement();
    // The same long tag with the flag cleared stays on a single line.
    writer.StartCDATAElement("long", longList, "", false);
    writer.EndCDATAElement();
    writer.EndElement();
    writer.EndDocument();
    EXPECT_EQ(output.m_strText,
              DECL + "<doc>\n"
                     "  <short k=\"v\"><![CDATA[\n"
                     "    a < b & c\n"
                     "  ]]></short>\n"
                     "  <long\n"
                     "    xmlns=\"urn:n\"\n"
                     "    first=\"a value that is long enough\"\n"
                     "    second=\"to push the tag past eighty bytes &quot;q&quot;\"\n"
                     "  ><![CDATA[\n"
                     "  ]]></long>\n"
                     "  <long first=\"a value that is long enough\" second=\"to push the tag past eighty bytes "
                     "&quot;q&quot;\"><![CDATA[\n"
                     "  ]]></long>\n"
                     "</doc>\n");
    EXPECT_EQ(Errors(writer), (std::vector<std::string> {
                                  "Tried to start element <x> while in a CDATA section",
                                  "Tried to end an element while in a CDATA section",
                                  "Tried to write element <y> while in a CDATA section",
                                  "Tried to write a comment while in a CDATA section.",
                              }));

    // A document ended inside CDATA leaves the writer refusing elements in the next one.
    writer.ClearErrors();
    CTextConsumer next;
    writer.StartDocument(&next);
    // EndDocument is refused because the CDATA element is still open, so the CDATA state carries
    // into the next document.
    writer.StartCDATAElement("c", CXMLAttributeList(), "", false);
    writer.EndDocument();
    writer.StartDocument(&next);
    // StartElement is refused as if still in CDATA. EndCDATAElement then finds no element to end
    // and records the general end-element error.
    writer.StartElement("e");
    writer.EndCDATAElement();
    EXPECT_EQ(Errors(writer), (std::vector<std::string> {
                                  "Tried to end the document while inside of an element.",
                                  "Tried to start element <e> while in a CDATA section",
                                  "Got call to end element when no element had been started.",
                              }));
}

TEST(CXMLWriter, TextBlocksAndCommentsAreReindented)
{
    CTextConsumer output;
    CXMLWriter writer("\t");
    writer.StartDocument(&output);
    writer.StartElement("e");
    // The common leading whitespace is stripped and the block is reindented at the current level.
    // Relative indentation survives, so second keeps one extra tab, and the blank first and last
    // lines are dropped.
    writer.WriteText("\n\t\tfirst\n\t\t\tsecond\n");
    // Here the common prefix is three spaces. The inner empty line becomes a line holding only the
    // indentation, and '<' is still escaped.
    writer.WriteText("\n  \n   a\n\n   b<\n \t\n");
    writer.WriteText("single > line");
    // Text made only of whitespace writes nothing at all.
    writer.WriteText(" \n\t\n");
    // A one-line comment stays on one line. A multi-line comment puts its opening and closing
    // markers on their own lines, with the body one level deeper.
    writer.WriteComment("one line");
    writer.WriteComment("two\nlines");
    writer.EndElement();
    writer.EndDocument();
    EXPECT_EQ(output.m_strText, DECL + "<e>\n"
                                       "\tfirst\n"
                                       "\t\tsecond\n"
                                       "\ta\n"
                                       "\t\n"
                                       "\tb&lt;\n"
                                       "\tsingle &gt; line\n"
                                       "\t<!-- one line -->\n"
                                       "\t<!--\n"
                                       "\t\ttwo\n"
                                       "\t\tlines\n"
                                       "\t-->\n"
                                       "</e>\n");
    EXPECT_FALSE(writer.HasErrors());
}

TEST(CXMLWriter, ControlCharactersAreDroppedFromElementText)
{
    CTextConsumer output;
    CXMLWriter writer("\t");
    CXMLAttributeList attributes;
    attributes.Add("v", "a\tb\x01");
    LogCapture capture;
    writer.StartDocument(&output);
    // A tab is kept in element text but encoded as &#9; in the attribute value. The \x01 and \x02
    // are each dropped with one warning.
    writer.WriteElement("e", attributes, "x\x02y\tz");
    writer.EndDocument();
    EXPECT_EQ(output.m_strText, DECL + "<e v=\"a&#9;b\">xy\tz</e>\n");
    EXPECT_TRUE(capture.Has("Control character 0x01 discarded (no valid xml encoding)"));
    EXPECT_TRUE(capture.Has("Control character 0x02 discarded (no valid xml encoding)"));
    // Exactly two lines: one per dropped character, with no other logging.
    EXPECT_EQ(capture.Lines().size(), 2u);
}
