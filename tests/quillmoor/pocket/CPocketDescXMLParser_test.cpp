/*
 * Tests CPocketDescXMLParser::ParseQPDFile by writing each document text into a temporary folder
 * and parsing it into a fresh CPocketDesc. One table pairs each document with the expected return
 * value and, optionally, a log line the parse must emit. Every row also checks that the
 * framework's "ParseFile failed" line appears exactly when the parse fails. The remaining tests
 * check four things: a full document fills every descriptor field, a failed parse keeps what
 * earlier elements stored, relative product paths are resolved against the document's folder, and
 * a missing file fails.
 */
#include "quillmoor/pocket/CPocketDescXMLParser.h"

#include "krcommon/CXMLAttributeList.h"
#include "quillmoor/pocket/CPocketDesc.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// These are minimal valid product, playable and options elements. Cases build pockets by
// concatenating them in the order the parser demands: product, then playable, then options.
const char* const PRODUCT = R"(<product file="/games/Moorland/product.xml" name="Moorland" release="1.0"/>)";
const char* const PLAYABLE = R"(<playable name="Main"/>)";
const char* const OPTIONS = R"(<options/>)";

// Wraps child markup in a pocket element, so Pocket("") gives "<pocket></pocket>".
std::string Pocket(const std::string& strInside)
{
    return "<pocket>" + strInside + "</pocket>";
}

// One row of the rule table: a document, the return value ParseQPDFile must give, and an optional
// log line.
struct DocumentCase
{
    // Written to disk verbatim, so malformed text and raw bytes reach the XML parser unchanged.
    std::string strDocument;
    // The value ParseQPDFile must return for this document.
    bool bResult;
    // A line the parse must log (empty: none asked for).
    std::string strMessage;
};

// Each test gets its own TempDir member, so file names such as game.qpd can repeat across tests.
class CPocketDescXMLParserTest : public testing::Test
{
protected:
    // Parses the text as the file game.qpd into a fresh descriptor.
    bool Parse(const std::string& strDocument, CRefPtr<CPocketDesc>& rspDesc, const std::string& strName = "game.qpd")
    {
        // A new descriptor for every parse is needed because parsing adds to whatever the
        // descriptor already holds. FailureKeepsWhatEarlierElementsSet shows that a descriptor
        // with a product refuses a second one.
        rspDesc = CPocketDesc::Create();
        // The folder part of strName decides how relative product paths resolve. The relative-path
        // test passes "sub/game.qpd" here.
        const fs::path pathFile = m_dir.WriteFile(strName, strDocument);
        return CPocketDescXMLParser::ParseQPDFile(CKRString(pathFile.string()), rspDesc.Get());
    }

    TempDir m_dir;
};

} // namespace

TEST_F(CPocketDescXMLParserTest, EveryRuleAndMessage)
{
    // Short aliases keep the concatenated rows readable.
    const std::string P = PRODUCT, Y = PLAYABLE, O = OPTIONS;
    // Rows with an empty message, such as the expat refusals at the end, are judged only by the
    // result and the framework's failure line.
    const DocumentCase aCases[] = {
        // Accepted documents.
        {"<pocket/>", true, ""},
        {Pocket(P + Y), true, ""},
        {Pocket(P + Y + O + "<server/><client width='1' height='1' fullscreen='false'/>"), true, ""},
        {Pocket(P + Y + "<options server-address='h' server-port='70000'/>"), true, ""},
        {Pocket(P + Y + "<options server-address='h' server-port='INT_MAX'/>"), true, ""},
        {Pocket(P + Y + O + "<client width='INT_MAX' height='2' fullscreen='true' refresh-rate='0'/>"), true, ""},
        {Pocket(P + "<playable hash='' name='Main' version='2'/>"), true, ""},
        {Pocket(P + "<playable type='save' name='Main'/>"), true, ""},
        {Pocket(P + "<playable hash='abc'>text is ignored<!-- and comments --></playable>"), true, ""},
        // Top level and unknown names.
        {"<game/>", false, "<game> is not a valid top level element"},
        {"<Pocket/>", false, "<Pocket> is not a valid top level element"},
        {"<pocket name='x'/>", false, "Unknown attribute 'name' for element <pocket>"},
        {Pocket("<Product name='A'/>"), false, "<Product> is not a valid child of <pocket>"},
        {Pocket(P + "<playable name='M' Name='x'/>"), false, "Unknown attribute 'Name' for element <playable>"},
        {Pocket("<product name='A' version='1'/>"), false, "Unknown attribute 'version' for element <product>"},
        {Pocket(P + Y + "<options port='1'/>"), false, "Unknown attribute 'port' for element <options>"},
        {Pocket(P + Y + O + "<client width='1' height='1' fullscreen='true' depth='32'/>"), false,
         "Unknown attribute 'depth' for element <client>"},
        {Pocket(P + Y + O + "<server><user-join user-id='u' name='n' role='r'/></server>"), false,
         "Unknown attribute 'role' for element <user-join>"},
        {Pocket(P + Y + O + "<server><kick user-id='u'/></server>"), false, "<kick> is not a valid child of <server>"},
        {Pocket(P + Y + O + "<client width='1' height='1' fullscreen='true'><user-join/></client>"), false,
         "<user-join> is not a valid child of <client>"},
        // Order and repetition.
        {Pocket("<product file='a.xml' name='A'/><product file='b.xml' name='B'/>"), false, "Encountered second <product> inside of <pocket>"},
        {Pocket(Y), false, "Encountered <playable> before <product> inside of <pocket>"},
        {Pocket(P + Y + Y), false, "Encountered second <playable> inside of <pocket>"},
        {Pocket(P + O), false, "Encountered <options> before <playable> inside of <pocket>"},
        {Pocket(P + Y + O + O), false, "Encountered second <options> inside of <pocket>"},
        {Pocket(P + Y + "<server/>"), false, "Encountered <server> before <options> inside of <pocket>"},
        {Pocket(P + Y + "<client/>"), false, "Encountered <client> before <options> inside of <pocket>"},
        {Pocket(P + Y + O + "<server/><server/>"), false, "Encountered second <server> inside of <pocket>"},
        {Pocket(P + Y + O + "<client width='1' height='1' fullscreen='true'/><server/>"), false,
         "Enountered <server> after <client> inside of <pocket>"},
        {Pocket(P + Y + O + "<client width='1' height='1' fullscreen='true'/><client width='1' height='1' "
                            "fullscreen='true'/>"),
         false, "Encountered second <client> inside of <pocket>"},
        // Required attributes, empty values counting as absent.
        {Pocket("<product file='p.xml'/>"), false, "<product> missing required attribute 'name'."},
        {Pocket("<product name=''/>"), false, "<product> missing required attribute 'name'."},
        {Pocket(P + Y + O + "<server><user-join name='n'/></server>"), false,
         "<user-join> missing required attribute 'user-id'."},
        {Pocket(P + Y + O + "<server><user-join user-id='u' name=''/></server>"), false,
         "<user-join> missing required attribute 'name'."},
        {Pocket(P + Y + O + "<server><set-server-attribute value='v'/></server>"), false,
         "<set-server-attribute> missing required attribute 'name'."},
        {Pocket(P + Y + O + "<server><set-server-attribute name='n'/></server>"), false,
         "<set-server-attribute> missing required attribute 'value'."},
        {Pocket(P + Y + O + "<server><set-user-attribute name='n' value='v'/></server>"), false,
         "<set-user-attribute> missing required attribute 'user-id'."},
        {Pocket(P + Y + O + "<server><set-user-attribute user-id='u' name='n'/></server>"), false,
         "<set-user-attribute> missing required attribute 'value'."},
        {Pocket(P + Y + O + "<client height='1' fullscreen='true'/>"), false,
         "<client> missing required attribute 'width'."},
        {Pocket(P + Y + O + "<client width='1' fullscreen='true'/>"), false,
         "<client> missing required attribute 'height'."},
        {Pocket(P + Y + O + "<client width='1' height='1' fullscreen=''/>"), false,
         "<client> missing required attribute 'fullscreen'."},
        {Pocket(P + Y + O + "<client width='1' height='1' fullscreen='true'><set-client-attribute name='n'/></client>"),
         false, "<set-client-attribute> missing required attribute 'value'."},
        // The playable's decisions, in their order.
        {Pocket(P + "<playable hash='abc' version='1'/>"), false, "Attribute 'hash' must be given alone in <playable>."},
        {Pocket(P + "<playable hash='abc' type='Save'/>"), false, "Attribute 'hash' must be given alone in <playable>."},
        {Pocket(P + "<playable type='Save' name='Main'/>"), false, "Invalid value 'Save' for attribute 'type' in <playable>."},
        {Pocket(P + "<playable type='UNKNOWN'/>"), false, "Invalid value 'UNKNOWN' for attribute 'type' in <playable>."},
        {Pocket(P + "<playable owner='me'/>"), false, "<playable> requires at least either attribute 'name' or 'hash'."},
        // Options.
        {Pocket(P + Y + "<options server-address='h'/>"), false,
         "<options> requires either both 'server-address' and 'server-port' attributes or neither of them."},
        {Pocket(P + Y + "<options server-address='h' server-port=''/>"), false,
         "<options> requires either both 'server-address' and 'server-port' attributes or neither of them."},
        {Pocket(P + Y + "<options server-port='1'/>"), false,
         "<options> requires either both 'server-address' and 'server-port' attributes or neither of them."},
        {Pocket(P + Y + "<options server-address='h' server-port='-1'/>"), false,
         "Got invalid value '-1' for attribute 'server-port' of <options>"},
        {Pocket(P + Y + "<options server-address='h' server-port='INT_MIN'/>"), false,
         "Got invalid value 'INT_MIN' for attribute 'server-port' of <options>"},
        {Pocket(P + Y + "<options server-address='h' server-port='99999999999'/>"), false,
         "Call CInt::FromString(strPort, nPort) failed"},
        {Pocket(P + Y + "<options server-address='h' server-port='8o'/>"), false,
         "Call CInt::FromString(strPort, nPort) failed"},
        {Pocket(P + Y + O + "<server id='1'/>"), false, "<server> does not take any attributes"},
        // Client values.
        {Pocket(P + Y + O + "<client width='0' height='1' fullscreen='true'/>"), false,
         "Got invalid value '0' for attribute 'width' of <client>"},
        {Pocket(P + Y + O + "<client width='w' height='1' fullscreen='true'/>"), false,
         "Call CInt::FromString(strWidth, nWidth) failed"},
        {Pocket(P + Y + O + "<client width='1' height='-4' fullscreen='true'/>"), false,
         "Got invalid value '-4' for attribute 'height' of <client>"},
        {Pocket(P + Y + O + "<client width='1' height='1.5' fullscreen='true'/>"), false,
         "Call CInt::FromString(strHeight, nHeight) failed"},
        {Pocket(P + Y + O + "<client width='1' height='1' fullscreen='TRUE'/>"), false,
         "Got invalid value 'TRUE' for attribute 'fullscreen' of <client>"},
        {Pocket(P + Y + O + "<client width='1' height='1' fullscreen='1'/>"), false,
         "Got invalid value '1' for attribute 'fullscreen' of <client>"},
        {Pocket(P + Y + O + "<client width='1' height='1' fullscreen='false' refresh-rate='-1'/>"), false,
         "Got invalid value '-1' for attribute 'refresh-rate' of <client>"},
        {Pocket(P + Y + O + "<client width='1' height='1' fullscreen='false' refresh-rate='60Hz'/>"), false,
         "Call CInt::FromString(strRefreshRate, nRefreshRate) failed"},
        // What expat refuses.
        {"<pocket>", false, ""},
        {"<pocket><product file='a.xml' name='A'></pocket>", false, ""},
        {"<pocket id='\xff'/>", false, ""},
        {"", false, ""},
    };
    // Each row gets its own LogCapture and descriptor, so a line logged by an earlier row cannot
    // satisfy this row's Find.
    for (const DocumentCase& c : aCases)
    {
        // Prints the document with any failed expectation, which identifies the row.
        SCOPED_TRACE(c.strDocument);
        LogCapture capture;
        CRefPtr<CPocketDesc> spDesc;
        // The dump of every captured line is shown only when the result differs.
        EXPECT_EQ(Parse(c.strDocument, spDesc), c.bResult) << capture.Dump();
        // Only rows that name a message check its presence, level and channel.
        if (!c.strMessage.empty())
        {
            const CapturedLogLine* pLine = capture.Find(c.strMessage);
            EXPECT_NE(pLine, nullptr) << capture.Dump();
            if (pLine)
            {
                // Every message the table asks for is expected at level 1.
                EXPECT_EQ(pLine->nLevel, 1);
                // Messages starting with "Call " are expected on the Verification channel, and all
                // others on Quillmoor. For example, "Call CInt::FromString(strPort, nPort) failed"
                // maps to Verification, while "<game> is not a valid top level element" maps to
                // Quillmoor. rfind with position 0 works as a prefix test.
                EXPECT_EQ(pLine->strChannel, c.strMessage.rfind("Call ", 0) == 0 ? "Verification" : "Quillmoor");
            }
        }
        // The framework line must be present for every failing row, including expat refusals that
        // log nothing of the parser's own, and absent for every accepted row.
        EXPECT_EQ(capture.Has("Call objParser.ParseFile(rStrFilename) failed"), !c.bResult) << capture.Dump();
    }
}

// Parses a document that uses every element and attribute, then reads each value back through the
// descriptor's getters.
TEST_F(CPocketDescXMLParserTest, FillsEveryFieldInDocumentOrder)
{
    // The XML declaration, tabs and newlines between elements are part of the input, so
    // whitespace-only text must be accepted.
    const std::string strDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<pocket id="p-17">
	<product file="/games/Moorland/product.xml" name="Moorland" release="1.2"/>
	<playable owner="me" type="standard" name="Main" version="3"/>
	<options locale="en_US" server-address="::1" server-port="0"/>
	<server>
		<user-join user-id="u1" name="Ann"/>
		<set-server-attribute name="map" value="north &amp; south"/>
		<set-user-attribute user-id="u1" name="team" value="red"/>
		<user-join user-id="u2" name="Bob"/>
	</server>
	<client user-id="u1" width="800" height="600" fullscreen="true" refresh-rate="75">
		<set-client-attribute name="gamma" value="1.1"/>
	</client>
</pocket>
)";
    CRefPtr<CPocketDesc> spDesc;
    ASSERT_TRUE(Parse(strDocument, spDesc));
    EXPECT_EQ(spDesc->GetPocketID().ToStdString(), "p-17");
    EXPECT_EQ(spDesc->GetProductFile().ToStdString(), "/games/Moorland/product.xml");
    EXPECT_EQ(spDesc->GetRelease().ToString().ToStdString(), "1.2");
    // The playable is checked through the attributes it writes back. Owner, type, name and version
    // give four.
    CXMLAttributeList playable;
    spDesc->GetPlayableRef()->WriteXMLAttributes(playable);
    // Four attributes come back because the document sets four and gives no hash.
    EXPECT_EQ(playable.GetAttributes().size(), 4u);
    EXPECT_EQ(spDesc->GetLocale().ToStdString(), "en_US");
    // The listen address joins server-address and server-port with a colon: "::1" and "0" give
    // "::1:0".
    EXPECT_EQ(spDesc->GetListenAddress().ToStdString(), "::1:0");
    // Empty because the options element gives only locale, server-address and server-port.
    EXPECT_TRUE(spDesc->GetConnectAddress().empty());
    // Operations keep document order, so the second user-join, written after set-user-attribute,
    // sits at index 3.
    const auto& vecServer = spDesc->GetServerDesc()->GetOperations();
    ASSERT_EQ(vecServer.size(), 4u);
    EXPECT_EQ(vecServer[0]->GetType(), SERVER_OPER_USER_JOIN);
    // The static_casts rely on that index order. The value shows "&amp;" decoded to "&".
    EXPECT_EQ(static_cast<const CPD_ServerOperSetServerAttr&>(*vecServer[1]).GetValue().ToStdString(), "north & south");
    EXPECT_EQ(static_cast<const CPD_ServerOperSetUserAttr&>(*vecServer[2]).GetName().ToStdString(), "team");
    EXPECT_EQ(static_cast<const CPD_ServerOperUserJoin&>(*vecServer[3]).GetName().ToStdString(), "Bob");
    const CPD_Client& rClient = *spDesc->GetClientDesc();
    EXPECT_EQ(rClient.GetUserID().ToStdString(), "u1");
    EXPECT_EQ(rClient.GetWidth(), 800);
    EXPECT_EQ(rClient.GetHeight(), 600);
    EXPECT_TRUE(rClient.IsFullscreen());
    EXPECT_EQ(rClient.GetRefreshRate(), 75);
    // Only the count of client operations is checked here.
    ASSERT_EQ(rClient.GetOperations().size(), 1u);
}

// The parse stops at the first error but does not undo earlier work. Product and playable stay
// stored when options then fails.
TEST_F(CPocketDescXMLParserTest, FailureKeepsWhatEarlierElementsSet)
{
    CRefPtr<CPocketDesc> spDesc;
    // An options element with server-port but no server-address breaks the both-or-neither rule.
    ASSERT_FALSE(Parse(Pocket(std::string(PRODUCT) + "<playable hash='abc'/><options server-port='1'/>"), spDesc));
    EXPECT_EQ(spDesc->GetProductName().ToStdString(), "Moorland");
    EXPECT_TRUE(spDesc->GetPlayableRef());
    // The failing options element left no options behind.
    EXPECT_FALSE(spDesc->HasOptions());

    // A descriptor that holds a product already refuses a document's product.
    LogCapture capture;
    // spDesc still holds the product from the failed parse above, so this document's product
    // counts as a second one.
    const fs::path pathFile = m_dir.WriteFile("second.qpd", Pocket(PRODUCT));
    EXPECT_FALSE(CPocketDescXMLParser::ParseQPDFile(CKRString(pathFile.string()), spDesc.Get()));
    EXPECT_TRUE(capture.Has("Encountered second <product> inside of <pocket>"));
    // A null descriptor is refused with its own message.
    EXPECT_FALSE(CPocketDescXMLParser::ParseQPDFile(CKRString(pathFile.string()), nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pPocketDesc"));
}

// A relative product path is joined to the .qpd file's folder and normalized lexically. For
// example, sub/game.qpd with "../products/Moorland/product.xml" gives
// <dir>/products/Moorland/product.xml, and "./a/./b/../product.xml" gives <dir>/sub/a/product.xml.
// An absolute path is kept as written, ".." included.
TEST_F(CPocketDescXMLParserTest, RelativeProductFileIsTakenFromTheDocumentsFolder)
{
    const struct
    {
        const char* szQPD;
        const char* szFile;
        fs::path pathExpected;
    } aCases[] = {
        {"sub/game.qpd", "../products/Moorland/product.xml", m_dir.Path() / "products/Moorland/product.xml"},
        {"sub/game.qpd", "./a/./b/../product.xml", m_dir.Path() / "sub/a/product.xml"},
        {"sub/game.qpd", "/elsewhere/../product.xml", "/elsewhere/../product.xml"},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.szFile);
        CRefPtr<CPocketDesc> spDesc;
        ASSERT_TRUE(Parse(Pocket(std::string("<product name='Moorland' file='") + c.szFile + "'/>"), spDesc, c.szQPD));
        EXPECT_EQ(spDesc->GetProductFile().ToStdString(), c.pathExpected.string());
    }

    // A file name without a folder: the product file is resolved against nothing.
    const fs::path pathBefore = fs::current_path();
    // A bare file name only opens from its own folder, so the working directory is switched for
    // this one parse.
    fs::current_path(m_dir.Path());
    m_dir.WriteFile("here.qpd", Pocket("<product name='Moorland' file='x/../product.xml'/>"));
    CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
    const bool bParsed = CPocketDescXMLParser::ParseQPDFile("here.qpd", spDesc.Get());
    // The directory is restored before the ASSERT below, because a failing ASSERT returns from the
    // test and would otherwise leave it changed.
    fs::current_path(pathBefore);
    ASSERT_TRUE(bParsed);
    // "x/../product.xml" normalizes to "product.xml" with no folder prefix, since the file name
    // "here.qpd" has no folder part.
    EXPECT_EQ(spDesc->GetProductFile().ToStdString(), "product.xml");
}

// Only the framework's open failure and the parser's failure line are checked; no parser-specific
// message is expected.
TEST_F(CPocketDescXMLParserTest, MissingFileFailsWithTheFrameworksLine)
{
    LogCapture capture;
    CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
    EXPECT_FALSE(CPocketDescXMLParser::ParseQPDFile(CKRString((m_dir / "none.qpd").string()), spDesc.Get()));
    EXPECT_TRUE(capture.HasSubstring("Failed to open file")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Call objParser.ParseFile(rStrFilename) failed"));
}
