/*
 * Tests CPocketDesc. They check how SetOptions builds the listen and connect addresses, how
 * GetListenAddressAndPort splits the listen address at its last colon and reads the port, and that
 * a playable reference can be set only once in either form. They also check that the server and
 * client parts need options and come server first, and how SetRelease finds a product file through
 * the system content locator. Refusals are checked through the lines that LogCapture records:
 * their text, channel, level and function. The release tests point the process-wide content
 * locator at a temporary folder and put the saved one back afterwards.
 */
#include "quillmoor/pocket/CPocketDesc.h"

#include "krcommon/CXMLAttributeList.h"
#include "quillmoor/services/CContentLocator.h"
#include "quillmoor/services/CQuillmoorToolkit.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// Writes m_strListenAddress directly, without SetOptions, so the splitter can be fed strings that
// SetOptions never builds, such as a port with letters after it or an address with no colon.
class CPocketDescTestAccess
{
public:
    static void SetListenAddress(CPocketDesc& rDesc, const char* szAddress) { rDesc.m_strListenAddress = szAddress; }
};

namespace {

// One row of the options table. The first three fields are the inputs to SetOptions, and the rest
// are the expected addresses and the expected result of splitting the listen address. In the
// input, port -1 means no port, and an expected split port of -1 goes with an empty host.
struct OptionsCase
{
    const char* szHost;
    int nPort;
    const char* szConnectHost;
    const char* szListen;
    const char* szConnect;
    const char* szSplitHost;
    int nSplitPort;
};

} // namespace

TEST(CPocketDescTest, OptionsMakeAddressesThatSplitAtTheLastColon)
{
    // Worked rows: host "a", port 7 and connect host "b" give "a:7" and "b:7". "::1" with 5000
    // gives "::1:5000", which splits at its last colon back into "::1" and 5000. An empty listen
    // address still splits successfully, into "" and -1.
    const OptionsCase aCases[] = {
        {"h", -1, "", "", "", "", -1},          // no port: no addresses
        {"", 5, "c", "", "", "", -1},           // no host: the connect host is dropped too
        {"h", 0, "", "h:0", "", "h", 0},        // port 0 is a port
        {"a", 7, "b", "a:7", "b:7", "a", 7},    // the connect address takes the same port
        {"::1", 5000, "", "::1:5000", "", "::1", 5000},
    };
    for (const OptionsCase& c : aCases)
    {
        SCOPED_TRACE(std::string(c.szHost) + ":" + std::to_string(c.nPort) + " connect " + c.szConnectHost);
        CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
        ASSERT_TRUE(spDesc);
        // HasOptions turns true after any successful SetOptions, even one that makes no addresses.
        EXPECT_FALSE(spDesc->HasOptions());
        EXPECT_TRUE(spDesc->SetOptions("en_US", c.szHost, c.nPort, c.szConnectHost));
        EXPECT_TRUE(spDesc->HasOptions());
        EXPECT_EQ(spDesc->GetLocale().ToStdString(), "en_US");
        EXPECT_EQ(spDesc->GetListenAddress().ToStdString(), c.szListen);
        EXPECT_EQ(spDesc->GetConnectAddress().ToStdString(), c.szConnect);
        // The stale values show that the split overwrites both outputs, even when the address is
        // empty.
        CKRString strHost("stale");
        std::int32_t nPort = 99;
        EXPECT_TRUE(spDesc->GetListenAddressAndPort(strHost, nPort));
        EXPECT_EQ(strHost.ToStdString(), c.szSplitHost);
        EXPECT_EQ(nPort, c.nSplitPort);
    }
}

TEST(CPocketDescTest, ListenPortIsReadAsAtolReadsIt)
{
    LogCapture capture;
    CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
    // The port is read as atol reads it: digits stop at the first non-digit ("12ab" gives 12), an
    // empty port gives 0, and a sign is kept ("-3"). Only an address with no colon fails, and it
    // still resets the outputs to "" and -1.
    const struct
    {
        const char* szAddress;
        bool bResult;
        const char* szHost;
        int nPort;
    } aCases[] = {{"host:12ab", true, "host", 12}, {"host:", true, "host", 0}, {"a:b:-3", true, "a:b", -3},
                  {"hostonly", false, "", -1}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.szAddress);
        CPocketDescTestAccess::SetListenAddress(*spDesc, c.szAddress);
        CKRString strHost("stale");
        std::int32_t nPort = 99;
        EXPECT_EQ(spDesc->GetListenAddressAndPort(strHost, nPort), c.bResult);
        EXPECT_EQ(strHost.ToStdString(), c.szHost);
        EXPECT_EQ(nPort, c.nPort);
    }
    // The colon-less address leaves one verification line, at level 1 on the Verification channel,
    // naming the failed check and its function.
    const CapturedLogLine* pLine = capture.Find("nPosColon != CKRString::npos is false");
    ASSERT_NE(pLine, nullptr) << capture.Dump();
    EXPECT_EQ(pLine->strChannel, "Verification");
    EXPECT_EQ(pLine->nLevel, 1);
    EXPECT_EQ(pLine->strFunction, "CPocketDesc::GetListenAddressAndPort");
}

// The first SetPlayableRef wins. A later call in either form, by hash or by name, returns false
// and leaves the same shared_ptr in place.
TEST(CPocketDescTest, PlayableIsSetOnceInEitherForm)
{
    LogCapture capture;
    CRefPtr<CPocketDesc> spByHash = CPocketDesc::Create();
    ASSERT_TRUE(spByHash->SetPlayableRef("abc"));
    const std::shared_ptr<CPlayableRef> spFirst = spByHash->GetPlayableRef();
    EXPECT_FALSE(spByHash->SetPlayableRef("me", PLAYABLE_TYPE_STANDARD, "Main", "1.0"));
    EXPECT_FALSE(spByHash->SetPlayableRef("def"));
    EXPECT_EQ(spByHash->GetPlayableRef(), spFirst);

    CRefPtr<CPocketDesc> spByName = CPocketDesc::Create();
    ASSERT_TRUE(spByName->SetPlayableRef("me", PLAYABLE_TYPE_STANDARD, "Main", "1.0"));
    EXPECT_FALSE(spByName->SetPlayableRef("abc"));
    CXMLAttributeList attributes;
    spByName->GetPlayableRef()->WriteXMLAttributes(attributes);
    // A by-name reference writes four XML attributes, and the third of them holds the name that
    // was given, here "Main".
    ASSERT_EQ(attributes.GetAttributes().size(), 4u);
    EXPECT_EQ(attributes.GetAttributes()[2].second.ToStdString(), "Main");
    EXPECT_TRUE(capture.Has("m_spPlayableRef == 0 is false")) << capture.Dump();
}

// A by-name reference takes the release the descriptor holds when the reference is set. Set before
// SetRelease, its debug output reads "Release: " with nothing after it; set after, it reads
// "Release: 2.0".
TEST(CPocketDescTest, ByNameReferenceTakesTheReleaseOfItsMoment)
{
    CRefPtr<CPocketDesc> spBefore = CPocketDesc::Create();
    ASSERT_TRUE(spBefore->SetPlayableRef("", PLAYABLE_TYPE_COUNT, "Main", ""));
    ASSERT_TRUE(spBefore->SetRelease("/games/Moorland/product.xml", "Moorland", "2.0"));
    CRefPtr<CPocketDesc> spAfter = CPocketDesc::Create();
    ASSERT_TRUE(spAfter->SetRelease("/games/Moorland/product.xml", "Moorland", "2.0"));
    ASSERT_TRUE(spAfter->SetPlayableRef("", PLAYABLE_TYPE_COUNT, "Main", ""));

    LogCapture capture;
    spBefore->GetPlayableRef()->OutputDebugInfo(1);
    spAfter->GetPlayableRef()->OutputDebugInfo(1);
    const std::vector<std::string> vecTexts = capture.Texts();
    EXPECT_NE(std::find(vecTexts.begin(), vecTexts.end(), "Release: "), vecTexts.end()) << capture.Dump();
    EXPECT_NE(std::find(vecTexts.begin(), vecTexts.end(), "Release: 2.0"), vecTexts.end()) << capture.Dump();
}

// Both InitServerDesc and InitClientDesc fail until SetOptions has succeeded. The server must be
// added before the client, and neither can be added twice.
TEST(CPocketDescTest, PartsNeedOptionsAndComeServerFirst)
{
    LogCapture capture;
    CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
    EXPECT_FALSE(spDesc->InitServerDesc());
    EXPECT_FALSE(spDesc->InitClientDesc("u", 640, 480, false, 0));
    EXPECT_TRUE(capture.Has("m_bHasOptions is false"));
    // Empty host, empty connect host and port -1 still count as options.
    ASSERT_TRUE(spDesc->SetOptions("", "", -1));

    // Client first: the server can no longer be added.
    CRefPtr<CPocketDesc> spClientFirst = CPocketDesc::Create();
    ASSERT_TRUE(spClientFirst->SetOptions("", "", -1));
    ASSERT_TRUE(spClientFirst->InitClientDesc("u", 640, 480, true, 60));
    EXPECT_FALSE(spClientFirst->InitServerDesc());
    EXPECT_FALSE(spClientFirst->GetServerDesc());
    EXPECT_TRUE(capture.Has("m_spClientDesc == 0 is false"));

    // Server, then client; neither twice. The values are kept unchecked.
    ASSERT_TRUE(spDesc->InitServerDesc());
    // The capture is cleared so that the next Has call sees only the refusal of the second
    // InitServerDesc.
    capture.Clear();
    EXPECT_FALSE(spDesc->InitServerDesc());
    EXPECT_TRUE(capture.Has("m_spServerDesc == 0 is false"));
    // The width, height and refresh rate are stored as given, even when negative or zero.
    ASSERT_TRUE(spDesc->InitClientDesc("", -5, 0, true, -1));
    capture.Clear();
    EXPECT_FALSE(spDesc->InitClientDesc("u", 1, 1, false, 0));
    EXPECT_TRUE(capture.Has("m_spClientDesc == 0 is false"));
    const CPD_Client& rClient = *spDesc->GetClientDesc();
    EXPECT_EQ(rClient.GetWidth(), -5);
    EXPECT_EQ(rClient.GetHeight(), 0);
    EXPECT_TRUE(rClient.IsFullscreen());
    EXPECT_EQ(rClient.GetRefreshRate(), -1);
    EXPECT_TRUE(spDesc->GetServerDesc()->GetOperations().empty());
}

// Each part refuses a null operation, logging one line from its own AppendOperation, and accepts a
// real one. Exactly two log lines are expected in total.
TEST(CPocketDescTest, NullOperationsAreRefused)
{
    LogCapture capture;
    CPD_Server server;
    CPD_Client client("", 1, 1, false, 0);
    EXPECT_FALSE(server.AppendOperation(nullptr));
    EXPECT_FALSE(client.AppendOperation(nullptr));
    EXPECT_TRUE(server.AppendOperation(CPD_ServerOperSetUserAttr::Create("u", "n", "v")));
    EXPECT_TRUE(client.AppendOperation(CPD_ClientOperSetClientAttr::Create("n", "v")));
    ASSERT_EQ(server.GetOperations().size(), 1u);
    EXPECT_EQ(server.GetOperations()[0]->GetType(), SERVER_OPER_SET_USER_ATTR);
    EXPECT_EQ(client.GetOperations()[0]->GetType(), CLIENT_OPER_SET_CLIENT_ATTR);
    const std::vector<CapturedLogLine> vecLines = capture.Lines();
    ASSERT_EQ(vecLines.size(), 2u) << capture.Dump();
    EXPECT_EQ(vecLines[0].strText, "Handed in NULL spOperation");
    EXPECT_EQ(vecLines[0].strFunction, "CPD_Server::AppendOperation");
    EXPECT_EQ(vecLines[1].strFunction, "CPD_Client::AppendOperation");
}

// The system content locator is process-wide: the test gives it a content folder and puts it back.
class CPocketDescReleaseTest : public testing::Test
{
protected:
    // Saves the current locator before replacing it, so that TearDown can restore it for the other
    // tests in the process.
    void SetUp() override
    {
        m_savedLocator = CQuillmoorToolkit::GetSystemContentLocator();
        fs::create_directories(m_dir / "content");
        CQuillmoorToolkit::GetSystemContentLocator() = CContentLocator(CKRString((m_dir / "content").string()));
    }
    void TearDown() override { CQuillmoorToolkit::GetSystemContentLocator() = m_savedLocator; }

    // The temporary folder that holds "content" for the lifetime of the test.
    TempDir m_dir;
    CContentLocator m_savedLocator;
};

// With an empty file argument, SetRelease builds the path content/<name>/product.xml under the
// locator's folder and creates the <name> folder.
TEST_F(CPocketDescReleaseTest, EmptyFileIsLookedUpByProductName)
{
    CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
    ASSERT_TRUE(spDesc->SetRelease("", "Moorland", "1.2"));
    EXPECT_EQ(fs::path(spDesc->GetProductFile().ToStdString()), m_dir / "content/Moorland/product.xml");
    EXPECT_TRUE(fs::is_directory(m_dir / "content/Moorland"));
    EXPECT_EQ(spDesc->GetProductName().ToStdString(), "Moorland");
    EXPECT_EQ(spDesc->GetRelease().ToString().ToStdString(), "1.2");

    // A relative file is kept as written; resolving it is the reader's task.
    ASSERT_TRUE(spDesc->SetRelease("../x/product.xml", "Other", ""));
    EXPECT_EQ(spDesc->GetProductFile().ToStdString(), "../x/product.xml");
    // An empty release string gives an empty release.
    EXPECT_TRUE(spDesc->GetRelease().ToString().empty());
}

// Names that climb out of the content folder, contain a separator, or are empty make the lookup
// fail. SetRelease then returns false, keeps the name and release from the earlier call, and
// creates no folder.
TEST_F(CPocketDescReleaseTest, FailedLookupKeepsNameAndReleaseAndMakesNoFolder)
{
    CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
    ASSERT_TRUE(spDesc->SetRelease("/games/product.xml", "Moorland", "1.2"));
    LogCapture capture;
    for (const char* szName : {"../escaped", "a/b", "..", ""})
    {
        SCOPED_TRACE(szName);
        EXPECT_FALSE(spDesc->SetRelease("", szName, "9.9"));
        EXPECT_EQ(spDesc->GetProductName().ToStdString(), "Moorland");
        EXPECT_EQ(spDesc->GetRelease().ToString().ToStdString(), "1.2");
    }
    // The failure is logged as the failed call to CProduct::GetSystemProductFile, from within
    // SetRelease.
    const CapturedLogLine* pLine = capture.Find("Call CProduct::GetSystemProductFile(rStrProduct, m_strProductFile) failed");
    ASSERT_NE(pLine, nullptr) << capture.Dump();
    EXPECT_EQ(pLine->strFunction, "CPocketDesc::SetRelease");
    EXPECT_FALSE(fs::exists(m_dir / "escaped"));
    EXPECT_TRUE(fs::is_empty(m_dir / "content"));
}
