/*
 * Tests CTobbleParser, which passes a document to expat from a file or from pieces handed in and
 * sends each element to a tree of CXMLElementParser handlers. The document-level handler is given
 * to the constructor; each handler's HandleChildElement creates the child's parser with
 * shared_from_this() as parent, and all of them record into one shared Trace. Piece feeding must
 * go StartParsing, then GetParseBuffer and ParseLastBuffer for each piece, then FinishParsing, and
 * a parser takes only one document. The tests check event order, joined text, logged errors with
 * file, line and column, refusal of entity declarations and special files, and how often expat
 * rereads long tokens.
 */
#include "krcommon/CTobbleParser.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// A small reader: <root> holds <item> elements (attributes and text recorded) and <leaf>
// elements that take no children. Every event is appended to one trace.
struct Trace
{
    // Every handler call in order, as "start X" or "end X"; item starts also carry the chosen
    // attributes and the attribute count.
    std::vector<std::string> vecEvents;
    std::map<std::string, std::string> mapText; // per item "id": the joined text
    // Counts HandleCharData calls, so a test can see that text arrived in several calls, or that
    // none came after a refusal.
    int nCharDataCalls = 0;
    // Each of these three flags makes one CItemParser handler return false, to check that a
    // refusal stops the parse.
    bool bFailItemStart = false;
    bool bFailItemEnd = false;
    bool bFailCharData = false;
    // Filled by CItemParser from GetCurFileName and GetCurFileDirectory during HandleStart, so
    // they show what the parser reports while a file is being read.
    std::string strSeenFileName;
    std::string strSeenDirectory;
};

// Handles leaf; it records start and end and keeps the base HandleChildElement, which refuses any
// child with a logged message.
class CLeafParser : public CXMLElementParser
{
public:
    // The trace is held by reference, so it must outlive the parser; every test keeps it on its
    // stack above the parser.
    CLeafParser(Trace& trace, const std::shared_ptr<CXMLElementParser>& spParent)
        : CXMLElementParser("leaf", spParent), m_trace(trace)
    {
    }
    bool HandleStart(const XMLAttributeMap&) override
    {
        m_trace.vecEvents.push_back("start leaf");
        return true;
    }
    bool HandleEnd() override
    {
        m_trace.vecEvents.push_back("end leaf");
        return true;
    }

private:
    Trace& m_trace;
};

class CItemParser : public CXMLElementParser
{
public:
    CItemParser(Trace& trace, const std::shared_ptr<CXMLElementParser>& spParent)
        : CXMLElementParser("item", spParent), m_trace(trace)
    {
    }
    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        std::string strEvent = "start item";
        // "urn:x^ns" is the form x:ns takes in the map, with the prefix replaced by the sample's
        // namespace "urn:x"; checking only these three names in a fixed order keeps the event text
        // independent of map order.
        for (const char* szName : {"id", "kind", "urn:x^ns"})
        {
            const auto it = mapAttributes.find(szName);
            if (it != mapAttributes.end())
                strEvent += " " + std::string(szName) + "=" + it->second.ToStdString();
        }
        // The count catches attributes outside the three names: the sample's first item gives (3),
        // the second (1), since the xmlns declarations sit on root.
        m_trace.vecEvents.push_back(strEvent + " (" + std::to_string(mapAttributes.size()) + ")");
        const auto itId = mapAttributes.find("id");
        m_strId = itId != mapAttributes.end() ? itId->second.ToStdString() : "";
        m_trace.strSeenFileName = GetCurFileName().ToStdString();
        m_trace.strSeenDirectory = GetCurFileDirectory().ToStdString();
        // Returning false here makes the parse abort; the test for it expects no "end item" after
        // the refused start.
        return !m_trace.bFailItemStart;
    }
    bool HandleCharData(const CKRString& rStrCharData) override
    {
        ++m_trace.nCharDataCalls;
        // Text can come in several calls, split at a line end or an entity reference, so each
        // piece is appended to the item's entry rather than assigned.
        m_trace.mapText[m_strId] += rStrCharData.ToStdString();
        return !m_trace.bFailCharData;
    }
    bool HandleEnd() override
    {
        m_trace.vecEvents.push_back("end item");
        return !m_trace.bFailItemEnd;
    }
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        // Only leaf is allowed inside an item; for any other name nullptr makes the parser log
        // "<name> is not valid inside of <item>." and fail.
        if (rStrName == "leaf")
            return std::make_shared<CLeafParser>(m_trace, shared_from_this());
        return nullptr;
    }

private:
    Trace& m_trace;
    std::string m_strId;
};

class CRootParser : public CXMLElementParser
{
public:
    CRootParser(Trace& trace, const std::shared_ptr<CXMLElementParser>& spParent)
        : CXMLElementParser("root", spParent), m_trace(trace)
    {
    }
    bool HandleStart(const XMLAttributeMap&) override
    {
        m_trace.vecEvents.push_back("start root");
        return true;
    }
    bool HandleEnd() override
    {
        m_trace.vecEvents.push_back("end root");
        return true;
    }
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        // The sample's x:item also reaches this comparison as "item", as SAMPLE_EVENTS shows, so
        // the prefix is not part of the child name.
        if (rStrName == "item")
            return std::make_shared<CItemParser>(m_trace, shared_from_this());
        if (rStrName == "leaf")
            return std::make_shared<CLeafParser>(m_trace, shared_from_this());
        return nullptr;
    }

private:
    Trace& m_trace;
};

class CDocParser : public CXMLElementParser
{
public:
    // The document-level handler has an empty name and no parent; because root is its only
    // accepted child, any other top-level element fails with "is not valid at the top level".
    explicit CDocParser(Trace& trace) : CXMLElementParser("", nullptr), m_trace(trace) {}
    bool HandleStart(const XMLAttributeMap&) override { return true; }
    bool HandleEnd() override { return true; }
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName == "root")
            return std::make_shared<CRootParser>(m_trace, shared_from_this());
        return nullptr;
    }

private:
    Trace& m_trace;
};

// The default namespace and the x prefix exercise namespace handling; "&amp;" and "&lt;" exercise
// predefined references in an attribute and in text.
const std::string SAMPLE = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<root xmlns=\"urn:default\" xmlns:x=\"urn:x\">\n"
                           "\t<item id=\"a\" kind=\"k&amp;1\" x:ns=\"v\">first\nsecond &lt; third</item>\n"
                           "\t<x:item id=\"b\"><leaf/></x:item>\n"
                           "</root>\n";

// Expected events for SAMPLE however it is fed, shared by the file test and the piece tests.
const std::vector<std::string> SAMPLE_EVENTS = {
    "start root", "start item id=a kind=k&1 urn:x^ns=v (3)", "end item", "start item id=b (1)",
    "start leaf", "end leaf",   "end item",                               "end root"};

// Copies each piece into the buffer the parser hands out and parses it with bFinished false, then
// FinishParsing closes the document; errors are logged under the name "download". For example, 20
// bytes in pieces of 7 go as 7, 7 and 6.
bool FeedInPieces(CTobbleParser& parser, const std::string& strDoc, std::size_t nPiece)
{
    if (!parser.StartParsing("download"))
        return false;
    for (std::size_t nAt = 0; nAt < strDoc.size(); nAt += nPiece)
    {
        // The last piece is only the remainder, so no bytes past the end are copied.
        const std::size_t nLen = std::min(nPiece, strDoc.size() - nAt);
        void* pvBuffer = parser.GetParseBuffer(static_cast<int>(nLen));
        if (pvBuffer == nullptr)
            return false;
        std::memcpy(pvBuffer, strDoc.data() + nAt, nLen);
        if (!parser.ParseLastBuffer(static_cast<int>(nLen), false))
            return false;
    }
    return parser.FinishParsing();
}

// Feeds the document as FeedInPieces does; rnHandedIn: the bytes handed in when a piece was
// refused, or the whole size.
bool FeedUntilRefused(CTobbleParser& parser, const std::string& strDoc, std::size_t nPiece, std::size_t& rnHandedIn)
{
    rnHandedIn = 0;
    if (!parser.StartParsing("download"))
        return false;
    while (rnHandedIn < strDoc.size())
    {
        const std::size_t nLen = std::min(nPiece, strDoc.size() - rnHandedIn);
        void* pvBuffer = parser.GetParseBuffer(static_cast<int>(nLen));
        if (pvBuffer == nullptr)
            return false;
        std::memcpy(pvBuffer, strDoc.data() + rnHandedIn, nLen);
        // Counted before the parse, so on a refusal rnHandedIn includes the refused piece itself.
        rnHandedIn += nLen;
        if (!parser.ParseLastBuffer(static_cast<int>(nLen), false))
            return false;
    }
    return parser.FinishParsing();
}

// Lines of text, a little over nSize bytes in all.
std::string LongText(std::size_t nSize)
{
    std::string strText;
    strText.reserve(nSize + 64);
    // Each line is short, so the result passes nSize by less than one line, which the 64 extra
    // reserved bytes cover.
    for (unsigned int n = 0; strText.size() < nSize; ++n)
        strText += "line " + std::to_string(n) + " of a long token\n";
    return strText;
}

} // namespace

TEST(CTobbleParser, ParseFileWalksTheHandlerTree)
{
    TempDir dir;
    const auto path = dir.WriteFile("docs/sample.xml", SAMPLE);
    Trace trace;
    CTobbleParser parser(std::make_shared<CDocParser>(trace));
    LogCapture capture;
    // ParseFile opens, reads and finishes in one call; a valid file logs nothing, as the capture
    // check below confirms.
    ASSERT_TRUE(parser.ParseFile(CKRString(path.native())));
    EXPECT_EQ(trace.vecEvents, SAMPLE_EVENTS);
    EXPECT_EQ(trace.mapText["a"], "first\nsecond < third");
    // More than three text calls, because expat splits item a's text at the line end and around
    // the "&lt;" reference.
    EXPECT_GT(trace.nCharDataCalls, 3); // pieces at the line end and at the reference
    EXPECT_EQ(trace.strSeenFileName, path.native());
    // The directory reported is the folder holding the file, here docs inside the temporary
    // folder.
    EXPECT_EQ(trace.strSeenDirectory, (dir.Path() / "docs").native());
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();

    // One document per parser.
    EXPECT_FALSE(parser.StartParsing("again"));
    // The refusal is logged as the text of the failed check's condition.
    EXPECT_TRUE(capture.Has("!m_bHasParsed is false"));
}

TEST(CTobbleParser, FilesOfEveryBufferBoundaryParse)
{
    // Text that ends right at, before and after the 1024-byte buffer boundaries.
    TempDir dir;
    const std::string strHead = "<root><item id=\"t\">";
    const std::string strTail = "</item></root>";
    for (std::size_t nSize : {std::size_t(40), std::size_t(1023), std::size_t(1024), std::size_t(1025),
                              std::size_t(2048), std::size_t(2049), std::size_t(5000)})
    {
        // The body is sized so the whole file is exactly nSize bytes: for 1024, the head of 19 and
        // tail of 14 bytes leave 991 x's.
        const std::string strText(nSize - strHead.size() - strTail.size(), 'x');
        const auto path = dir.WriteFile("f" + std::to_string(nSize) + ".xml", strHead + strText + strTail);
        Trace trace;
        CTobbleParser parser(std::make_shared<CDocParser>(trace));
        EXPECT_TRUE(parser.ParseFile(CKRString(path.native()))) << nSize;
        // The text must arrive whole even when a read boundary falls inside it.
        EXPECT_EQ(trace.mapText["t"], strText) << nSize;
    }
}

TEST(CTobbleParser, IncrementalFeedingGivesTheSameEventsForAnyPieceSize)
{
    // Pieces of 1 byte split every tag and reference, while SAMPLE.size() feeds it all at once;
    // every size must give the same events.
    for (std::size_t nPiece : {std::size_t(1), std::size_t(7), std::size_t(64), SAMPLE.size()})
    {
        Trace trace;
        CTobbleParser parser(std::make_shared<CDocParser>(trace));
        ASSERT_TRUE(FeedInPieces(parser, SAMPLE, nPiece)) << nPiece;
        EXPECT_EQ(trace.vecEvents, SAMPLE_EVENTS) << nPiece;
        EXPECT_EQ(trace.mapText["a"], "first\nsecond < third") << nPiece;
        // Fed from memory, the file name is the one given to StartParsing and there is no
        // directory.
        EXPECT_EQ(parser.GetFileName(), "download");
        EXPECT_TRUE(parser.GetFileDirectory().empty());
    }
}

TEST(CTobbleParser, FinishingAnUnclosedDocumentFails)
{
    // A download cut anywhere inside the root element must not pass for a whole document.
    for (std::size_t nCut : {std::size_t(45), SAMPLE.size() / 2, SAMPLE.size() - 8})
    {
        Trace trace;
        CTobbleParser parser(std::make_shared<CDocParser>(trace));
        LogCapture capture;
        // Cuts at 45 bytes, at the middle and 8 bytes before the end all leave root open, so
        // FinishParsing must fail and log the position with the "download(" prefix.
        EXPECT_FALSE(FeedInPieces(parser, SAMPLE.substr(0, nCut), 16)) << nCut;
        EXPECT_TRUE(capture.HasSubstring("download(")) << capture.Dump();
        // root's end handler must never run for a cut document.
        EXPECT_EQ(std::count(trace.vecEvents.begin(), trace.vecEvents.end(), "end root"), 0);
    }
    // Finishing is refused outside a parse.
    Trace trace;
    CTobbleParser parser(std::make_shared<CDocParser>(trace));
    LogCapture capture;
    // Called without StartParsing, the m_bIsParsing check fails and is logged.
    EXPECT_FALSE(parser.FinishParsing());
    EXPECT_TRUE(capture.Has("m_bIsParsing is false"));
}

TEST(CTobbleParser, BadDocumentsFailWithTheirMessages)
{
    struct Case
    {
        const char* szName;
        std::string strDoc;
        std::vector<std::string> vecTexts; // each must be logged; "F" stands for the file name
    };
    // Messages take the form name(line:column) - code - text; for example, "unclosed" ends at
    // column 19, the length of <root><item id="a">.
    const Case aCases[] = {
        {"unclosed", "<root><item id=\"a\">", {"F(1:19) - 3 - no element found"}},
        {"mismatched", "<root><item></root>", {"F(1:14) - 7 - mismatched tag"}},
        {"wrong root",
         "<other/>",
         {"<other> is not valid at the top level of a document.", "F(1:8) - 35 - parsing aborted"}},
        {"unknown child", "<root><item><bogus/></item></root>", {"<bogus> is not valid inside of <item>."}},
        {"child of a leaf",
         "<root><leaf><x/></leaf></root>",
         {"<leaf> does not support child elements.", "<x> is not valid inside of <leaf>."}},
        {"empty file", "", {"nLen > 0 is false", "Call ParseLastBuffer(nBytesRead, bFinished) failed"}},
        {"not xml", "\x01\x02garbage", {"F(1:0) - 4 - not well-formed (invalid token)"}},
    };
    for (const Case& c : aCases)
    {
        TempDir dir;
        const auto path = dir.WriteFile("bad.xml", c.strDoc);
        Trace trace;
        CTobbleParser parser(std::make_shared<CDocParser>(trace));
        LogCapture capture;
        EXPECT_FALSE(parser.ParseFile(CKRString(path.native()))) << c.szName;
        for (std::string strText : c.vecTexts)
        {
            // An expected text that begins with F gets the real path in place of the F, so it
            // matches the logged file name.
            if (strText[0] == 'F')
                strText = path.native() + strText.substr(1);
            EXPECT_TRUE(capture.Has(strText)) << c.szName << "\n" << capture.Dump();
        }
        // Every non-empty bad file fails inside ParseLastBuffer; the empty file lists that line
        // itself, beside the nLen check that causes it.
        if (!c.strDoc.empty())
        {
            EXPECT_TRUE(capture.Has("Call ParseLastBuffer(nBytesRead, bFinished) failed")) << c.szName;
        }
        // No case may log a "Tried to pop" message, wherever the parse stopped.
        EXPECT_FALSE(capture.HasSubstring("Tried to pop")) << c.szName;
    }
}

TEST(CTobbleParser, MissingFileOrAFolderFails)
{
    TempDir dir;
    Trace trace;
    CTobbleParser parser(std::make_shared<CDocParser>(trace));
    LogCapture capture;
    const std::string strName = (dir / "missing.xml").native();
    EXPECT_FALSE(parser.ParseFile(CKRString(strName)));
    // The open failure is logged with the full path.
    EXPECT_TRUE(capture.Has("Failed to open file " + strName));

    // A folder where the file should be gives nothing to parse.
    CTobbleParser folderParser(std::make_shared<CDocParser>(trace));
    // Either message is accepted, since a folder may fail to open, or may open and yield no bytes.
    EXPECT_FALSE(folderParser.ParseFile(CKRString(dir.Path().native())));
    EXPECT_TRUE(capture.Has("Call ParseLastBuffer(nBytesRead, bFinished) failed") ||
                capture.Has("Failed to open file " + dir.Path().native()));
}

TEST(CTobbleParser, SpecialFileIsRefusedWithoutWaiting)
{
    // Nobody ever opens the other end: a reader that waited for a writer would never return.
    TempDir dir;
    const std::string strFifo = (dir / "fifo.xml").native();
    // Creates a named pipe readable and writable by its owner; ASSERT ends the test if the
    // platform refuses to create it.
    ASSERT_EQ(0, ::mkfifo(strFifo.c_str(), 0600));
    Trace trace;
    CTobbleParser parser(std::make_shared<CDocParser>(trace));
    LogCapture capture;
    EXPECT_FALSE(parser.ParseFile(CKRString(strFifo)));
    // Both lines together show the type check refuses the pipe before any open that would wait for
    // a writer.
    EXPECT_TRUE(capture.Has(strFifo + " is not a regular file.")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Failed to open file " + strFifo));
}

TEST(CTobbleParser, DocumentThatDeclaresAnEntityIsRefused)
{
    const std::string strBody = "<root><item id=\"a\">&e;</item></root>";
    // The declarations cover an internal entity, one whose value holds a character reference, a
    // parameter entity, an unparsed external entity with its notation, and an entity built from
    // ten copies of another.
    const std::string aDeclarations[] = {
        "<!DOCTYPE root [<!ENTITY e \"text\">]>",
        "<!DOCTYPE root [<!ENTITY e \"&#38;#60;\">]>",
        "<!DOCTYPE root [<!ENTITY % p \"x\">]>",
        "<!DOCTYPE root [<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"u\" NDATA n>]>",
        "<!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>",
    };
    for (const std::string& strDeclaration : aDeclarations)
    {
        SCOPED_TRACE(strDeclaration);
        TempDir dir;
        const auto path = dir.WriteFile("entity.xml", strDeclaration + strBody);
        Trace trace;
        CTobbleParser parser(std::make_shared<CDocParser>(trace));
        LogCapture capture;
        EXPECT_FALSE(parser.ParseFile(CKRString(path.native())));
        EXPECT_TRUE(capture.HasSubstring(path.native() + " declares entity '")) << capture.Dump();
        // No handler runs, because the refusal comes before root starts.
        EXPECT_TRUE(trace.vecEvents.empty());

        Trace pieceTrace;
        CTobbleParser pieceParser(std::make_shared<CDocParser>(pieceTrace));
        // In 7-byte pieces the declaration spans several pieces and must still be caught, this
        // time logged under "download".
        EXPECT_FALSE(FeedInPieces(pieceParser, strDeclaration + strBody, 7));
        EXPECT_TRUE(capture.HasSubstring("download declares entity '")) << capture.Dump();
        EXPECT_TRUE(pieceTrace.vecEvents.empty());
    }

    // A document type without entities still reads.
    for (const char* szDocType : {"<!DOCTYPE root>", "<!DOCTYPE root [<!ELEMENT root ANY>]>"})
    {
        SCOPED_TRACE(szDocType);
        Trace trace;
        CTobbleParser parser(std::make_shared<CDocParser>(trace));
        // A DOCTYPE with no entity, or with only an element declaration, is still accepted.
        EXPECT_TRUE(FeedInPieces(parser, std::string(szDocType) + "<root><item id=\"a\">t</item></root>", 5));
        EXPECT_EQ((std::vector<std::string>{"start root", "start item id=a (1)", "end item", "end root"}),
                  trace.vecEvents);
    }
}

TEST(CTobbleParser, RefusingHandlersStopTheParseAtOnce)
{
    struct Case
    {
        const char* szName;
        void (*pSetUp)(Trace&);
        std::string strExpected;
        std::vector<std::string> vecEvents;
    };
    // Each case sets one failure flag, and its expected events end at the refused call.
    const Case aCases[] = {
        {"start", [](Trace& t) { t.bFailItemStart = true; }, "Child element <item> failed to handle attributes.",
         {"start root", "start item id=a (1)"}},
        {"end", [](Trace& t) { t.bFailItemEnd = true; }, "Failed to handle end of <item>",
         {"start root", "start item id=a (1)", "end item"}},
        {"text", [](Trace& t) { t.bFailCharData = true; },
         "Call m_spCurEltParser->HandleCharData(rStrCharData) failed", {"start root", "start item id=a (1)"}},
    };
    // The refused item is empty, so expat would report its end right after a refused start.
    const std::string strDoc = "<root><item id=\"a\">text</item><item id=\"b\"/></root>";
    const std::string strEmpty = "<root><item id=\"a\"/><item id=\"b\"/></root>";
    for (const Case& c : aCases)
    {
        Trace trace;
        c.pSetUp(trace);
        CTobbleParser parser(std::make_shared<CDocParser>(trace));
        LogCapture capture;
        const std::string& strUsed = std::string(c.szName) == "text" ? strDoc : strEmpty;
        // The whole document goes in one piece, so the stop must come from the handler and not
        // from running out of input.
        EXPECT_FALSE(FeedInPieces(parser, strUsed, strUsed.size())) << c.szName;
        EXPECT_TRUE(capture.Has(c.strExpected)) << c.szName << capture.Dump();
        EXPECT_TRUE(capture.HasSubstring("download(1:")) << c.szName;
        // The abort is reported with expat's position and its "parsing aborted" text.
        EXPECT_TRUE(capture.HasSubstring(" - 35 - parsing aborted")) << c.szName;
        EXPECT_EQ(trace.vecEvents, c.vecEvents) << c.szName;
        // Exactly one text call when text is refused and none otherwise, so nothing after the
        // refusal reached a handler.
        EXPECT_EQ(trace.nCharDataCalls, trace.bFailCharData ? 1 : 0) << c.szName; // nothing after the stop
    }
}

TEST(CTobbleParser, MisuseIsRefused)
{
    Trace trace;
    CTobbleParser parser(std::make_shared<CDocParser>(trace));
    LogCapture capture;
    // Before StartParsing no buffer is handed out and no piece is parsed.
    EXPECT_EQ(parser.GetParseBuffer(16), nullptr);
    EXPECT_FALSE(parser.ParseLastBuffer(4, true));
    EXPECT_TRUE(capture.Has("m_bIsParsing is false"));
    ASSERT_TRUE(parser.StartParsing("x"));
    EXPECT_FALSE(parser.StartParsing("x"));
    EXPECT_TRUE(capture.Has("!m_bIsParsing is false"));
    // Zero sizes are refused even while a parse is running.
    EXPECT_EQ(parser.GetParseBuffer(0), nullptr);
    EXPECT_TRUE(capture.Has("nBufferSize > 0 is false"));
    EXPECT_FALSE(parser.ParseLastBuffer(0, true));
    EXPECT_TRUE(capture.Has("nLen > 0 is false"));
    EXPECT_EQ(parser.GetCurLineNumber(), 1);
    EXPECT_EQ(parser.GetCurColumnNumber(), 0);

    // Without a document-level parser nothing can be parsed.
    CTobbleParser empty(nullptr);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(empty.StartParsing("x"));
    EXPECT_TRUE(capture.Has("IsValid() is false"));
}

TEST(CTobbleParser, LongTokensGiveTheSameResultsWhateverThePieceSizes)
{
    // Each token is longer than the pieces it is fed in, so that pieces are held back before
    // expat sees them; the whole document in one piece gives what every other size must give.
    struct Sizes
    {
        std::size_t nToken;
        std::vector<std::size_t> vecPieces;
    };
    // Token sizes with the piece sizes to try: 64 KiB in pieces of 1, 7 and 16 KiB, and just over
    // 1 MiB in pieces of 16 KiB and 1 MiB.
    const Sizes aSizes[] = {{64 * 1024, {1, 7, 16 * 1024}}, {1024 * 1024 + 4096, {16 * 1024, 1024 * 1024}}};
    for (const Sizes& sizes : aSizes)
    {
        const std::string strLong = LongText(sizes.nToken);
        const std::string strComment = "<!--" + strLong + "-->";
        struct Case
        {
            const char* szName;
            std::string strDoc;
            std::string strLogged; // part of a logged line; "" for a document that parses
            std::size_t nFaultEnd; // for a fault outside any long token: where it ends (0: not checked)
        };
        // In the last case the fault is </x>, which ends at byte 10, the length of <root></x>.
        const Case aCases[] = {
            {"whole", "<root><item id=\"a\" kind=\"" + strLong + "\">first" + strComment + "second</item><leaf/></root>",
             "", 0},
            {"fault after a long token", "<root><item id=\"a\">" + strComment + "</leaf></root>",
             " - 7 - mismatched tag", 0},
            {"fault inside a long token", "<root><!--" + strLong + "--x--></root>",
             " - 4 - not well-formed (invalid token)", 0},
            {"refused element after a long token", "<root>" + strComment + "<bogus/></root>",
             "<bogus> is not valid inside of <root>.", 0},
            {"cut inside a long token", "<root><item id=\"a\">x<!--" + strLong, " - 5 - unclosed token", 0},
            {"cut after a long token", "<root>" + strComment + "<item id=\"a\">", " - 3 - no element found", 0},
            {"fault before a long token", "<root></x>" + strComment + "</root>", " - 7 - mismatched tag", 10},
        };
        for (const Case& c : aCases)
        {
            SCOPED_TRACE(std::string(c.szName) + ", token of " + std::to_string(sizes.nToken));
            Trace wholeTrace;
            CTobbleParser wholeParser(std::make_shared<CDocParser>(wholeTrace));
            LogCapture wholeCapture;
            std::size_t nHandedIn = 0;
            // The one-piece run is the reference: it must succeed exactly when the case expects
            // nothing logged.
            EXPECT_EQ(c.strLogged.empty(), FeedUntilRefused(wholeParser, c.strDoc, c.strDoc.size(), nHandedIn));
            if (c.strLogged.empty())
            {
                // An attribute value reads its line ends as blanks.
                std::string strValue = strLong;
                std::replace(strValue.begin(), strValue.end(), '\n', ' ');
                EXPECT_TRUE((std::vector<std::string>{"start root", "start item id=a kind=" + strValue + " (2)",
                                                      "end item", "start leaf", "end leaf", "end root"}) ==
                            wholeTrace.vecEvents);
                // The comment between first and second carries no text, so the two parts join.
                EXPECT_EQ("firstsecond", wholeTrace.mapText["a"]);
                EXPECT_TRUE(wholeCapture.Lines().empty()) << wholeCapture.Dump();
            }
            else
            {
                EXPECT_TRUE(wholeCapture.HasSubstring(c.strLogged)) << wholeCapture.Dump();
            }
            const std::vector<std::string> vecWholeLog = wholeCapture.Texts();
            for (const std::size_t nPiece : sizes.vecPieces)
            {
                SCOPED_TRACE(nPiece);
                Trace trace;
                CTobbleParser parser(std::make_shared<CDocParser>(trace));
                LogCapture capture;
                EXPECT_EQ(c.strLogged.empty(), FeedUntilRefused(parser, c.strDoc, nPiece, nHandedIn));
                // Compared whole, without printing the long texts.
                EXPECT_TRUE(wholeTrace.vecEvents == trace.vecEvents);
                EXPECT_TRUE(wholeTrace.mapText == trace.mapText);
                // Even the logged lines must match exactly, so held-back pieces must not change
                // which fault is reported or its position.
                EXPECT_EQ(vecWholeLog, capture.Texts());
                // An ordinary fault still stops the document at the piece that holds it.
                if (c.nFaultEnd > 0)
                {
                    // The refusing piece must hold byte 10: with 7-byte pieces, 14 bytes are
                    // handed in and 14 - 7 = 7 is below 10.
                    EXPECT_TRUE(nHandedIn >= c.nFaultEnd && nHandedIn - nPiece < c.nFaultEnd) << nHandedIn;
                }
            }
        }
    }
}

TEST(CTobbleParser, ALongTokenIsReadAFewTimesNotOncePerPiece)
{
    // Handed on piece by piece, expat would read the unfinished token again for every piece:
    // for 1 MiB in 16 KiB pieces, 64 times.
    struct Size
    {
        std::size_t nPiece;
        std::size_t nToken;
    };
    // Each entry pairs a piece size with a token size; only the 16 KiB entry also bounds the
    // number of expat calls.
    const Size aSizes[] = {{16 * 1024, 1024 * 1024}, {7, 256 * 1024}, {1, 16 * 1024}};
    for (const Size& size : aSizes)
    {
        const std::string strLong = LongText(size.nToken);
        // A token full of '>' cannot be held back until its end: it is still read a few times.
        std::string strArrows = strLong;
        // Each line contains "of", so replacing 'f' puts a '>' into every line of the token.
        std::replace(strArrows.begin(), strArrows.end(), 'f', '>');
        // The long token sits in a comment within text, in a comment before root, in an attribute
        // value, in a processing instruction, in a comment after root, and as the arrow-filled
        // comment.
        const std::string aDocs[] = {
            "<root><item id=\"a\">x<!--" + strLong + "-->y</item></root>",
            "<!--" + strLong + "--><root/>",
            "<root><item id=\"a\" kind=\"" + strLong + "\"/></root>",
            "<root><?pi " + strLong + "?></root>",
            "<root/><!--" + strLong + "-->",
            "<root><!--" + strArrows + "--></root>",
        };
        for (const std::string& strDoc : aDocs)
        {
            SCOPED_TRACE(strDoc.substr(0, 24) + " in pieces of " + std::to_string(size.nPiece));
            Trace trace;
            CTobbleParser parser(std::make_shared<CDocParser>(trace));
            ASSERT_TRUE(FeedInPieces(parser, strDoc, size.nPiece));
            // However the document was split, expat reads at most three times its size in all.
            EXPECT_LE(parser.GetExpatBytesRead(), 3 * strDoc.size());
            if (size.nPiece == aSizes[0].nPiece)
            {
                // Sent on one by one, 1 MiB in 16 KiB pieces would take 64 calls; at most 16 shows
                // that pieces were gathered.
                EXPECT_LE(parser.GetExpatCalls(), 16u);
            }
            // A long token without a '>' before its end is read about once, as in a whole document.
            if (strDoc.find(strLong) != std::string::npos && size.nPiece == aSizes[0].nPiece)
            {
                // Held back until its end, such a token is read about once, under 1.25 times the
                // document size.
                EXPECT_LE(parser.GetExpatBytesRead(), strDoc.size() + strDoc.size() / 4);
            }
        }
    }

    // A document of small elements still reaches expat piece by piece, as it arrives.
    std::string strSmall = "<root>";
    while (strSmall.size() < 256 * 1024)
        strSmall += "<leaf/>\n";
    strSmall += "</root>";
    Trace trace;
    CTobbleParser parser(std::make_shared<CDocParser>(trace));
    ASSERT_TRUE(FeedInPieces(parser, strSmall, 16 * 1024));
    // Small elements are not held back: one call for each 16 KiB piece, rounded up, plus one for
    // the end from FinishParsing.
    EXPECT_EQ((strSmall.size() + 16 * 1024 - 1) / (16 * 1024) + 1, parser.GetExpatCalls()); // and the end
}

TEST(CTobbleParser, PiecesHeldBackAreParsedBeforeThePieceThatPassesTheBound)
{
    class CBoundedParser : public CTobbleParser
    {
    public:
        CBoundedParser(const std::shared_ptr<CXMLElementParser>& spDocParser, std::uint64_t uMaxBytes)
            : CTobbleParser(spDocParser)
        {
            // The bound here is 48 KiB, which is 49152 bytes, the figure in the logged message.
            SetMaxDocumentBytes(uMaxBytes);
        }
    };
    // The comment's pieces wait for more before expat sees them; the bound falls inside it.
    const std::string strLong = LongText(64 * 1024);
    struct Case
    {
        const char* szName;
        std::string strDoc;
        std::string strLogged;
    };
    const Case aCases[] = {
        {"sound pieces", "<root><!--" + strLong + "--></root>", "Document download is larger than 49152 bytes."},
        // Handed on as it came, the fault would have ended the document before the bound did.
        {"a fault in them", "<root><!--" + strLong.substr(0, 40000) + "--x" + strLong + "--></root>",
         " - 4 - not well-formed (invalid token)"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        Trace trace;
        CBoundedParser parser(std::make_shared<CDocParser>(trace), 48 * 1024);
        LogCapture capture;
        std::size_t nHandedIn = 0;
        // In 1 KiB pieces, the 49th piece takes the total past 48 KiB, so 49 * 1024 bytes have
        // been handed in at the refusal.
        EXPECT_FALSE(FeedUntilRefused(parser, c.strDoc, 1024, nHandedIn));
        EXPECT_EQ(49u * 1024, nHandedIn);
        // Only one line is logged, either the bound or the fault in the held-back bytes, which are
        // parsed before the bound is applied.
        ASSERT_EQ(1u, capture.Lines().size()) << capture.Dump();
        EXPECT_TRUE(capture.HasSubstring(c.strLogged)) << capture.Dump();
    }
}
