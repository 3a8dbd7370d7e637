/*
 * Tests CPocketDescXMLWriter::WritePocketDescFile by building descriptors in memory, writing them
 * into a temporary folder and comparing the file text byte for byte. The checks cover fixed
 * element order, tab indentation, entity escaping and the omission of empty or zero values, plus a
 * read-write-read round trip through the parser. Failure paths covered are a refused open, a null
 * descriptor, a listen address without a colon, unknown operation kinds and a disk that refuses to
 * grow.
 */
#include "quillmoor/pocket/CPocketDescXMLWriter.h"

#include "quillmoor/pocket/CPocketDescXMLParser.h"
#include "support/FaultyDisk.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// Sits outside the anonymous namespace and assigns m_strListenAddress directly, letting a test
// store an address without a colon.
class CPocketDescTestAccess
{
public:
    static void SetListenAddress(CPocketDesc& rDesc, const char* szAddress) { rDesc.m_strListenAddress = szAddress; }
};

namespace {

// The exact text written for FullDesc. It has one tab per nesting level, "&" and quotes escaped as
// &amp; and &quot;, and no pocket id or connect address, although FullDesc sets both.
const char* const FULL_DOCUMENT = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<pocket>\n"
                                  "\t<product file=\"/games/Moorland/product.xml\" name=\"Moorland\" release=\"1.2\"/>\n"
                                  "\t<playable owner=\"me\" type=\"standard\" name=\"Main\" version=\"3\"/>\n"
                                  "\t<options locale=\"en_US\" server-address=\"::1\" server-port=\"0\"/>\n"
                                  "\t<server>\n"
                                  "\t\t<user-join user-id=\"u1\" name=\"Ann\"/>\n"
                                  "\t\t<set-server-attribute name=\"map\" value=\"north &amp; &quot;south&quot;\"/>\n"
                                  "\t\t<set-user-attribute user-id=\"u1\" name=\"team\" value=\"red\"/>\n"
                                  "\t</server>\n"
                                  "\t<client user-id=\"u1\" width=\"800\" height=\"600\" fullscreen=\"true\" "
                                  "refresh-rate=\"75\">\n"
                                  "\t\t<set-client-attribute name=\"gamma\" value=\"1.1\"/>\n"
                                  "\t</client>\n"
                                  "</pocket>\n";

// A kind the writer does not know.
class CUnknownServerOper : public CPD_ServerOper
{
public:
    // Built with kind 9, which the writer is expected to reject as "Unexpected server operation
    // type 9".
    CUnknownServerOper() : CPD_ServerOper(9) {}
};
class CUnknownClientOper : public CPD_ClientOper
{
public:
    // Built with kind 4, expected as "Unexpected client operation type 4".
    CUnknownClientOper() : CPD_ClientOper(4) {}
};

// Builds the descriptor that FULL_DOCUMENT describes. Setters are checked with EXPECT, so a
// failing one is reported while the build goes on.
CRefPtr<CPocketDesc> FullDesc()
{
    CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
    EXPECT_TRUE(spDesc->SetRelease("/games/Moorland/product.xml", "Moorland", "1.2"));
    EXPECT_TRUE(spDesc->SetPlayableRef("me", PLAYABLE_TYPE_STANDARD, "Main", "3"));
    // Address "::1" and port 0 become server-address="::1" server-port="0". The fourth argument
    // never appears in the output.
    EXPECT_TRUE(spDesc->SetOptions("en_US", "::1", 0, "connect.example"));
    EXPECT_TRUE(spDesc->InitServerDesc());
    EXPECT_TRUE(spDesc->GetServerDesc()->AppendOperation(CPD_ServerOperUserJoin::Create("u1", "Ann")));
    EXPECT_TRUE(
        spDesc->GetServerDesc()->AppendOperation(CPD_ServerOperSetServerAttr::Create("map", "north & \"south\"")));
    EXPECT_TRUE(spDesc->GetServerDesc()->AppendOperation(CPD_ServerOperSetUserAttr::Create("u1", "team", "red")));
    EXPECT_TRUE(spDesc->InitClientDesc("u1", 800, 600, true, 75));
    EXPECT_TRUE(spDesc->GetClientDesc()->AppendOperation(CPD_ClientOperSetClientAttr::Create("gamma", "1.1")));
    // Set last to show the writer leaves the pocket id out.
    spDesc->SetPocketID("not-written");
    return spDesc;
}

class CPocketDescXMLWriterTest : public testing::Test
{
protected:
    bool Write(CPocketDesc* pDesc, const fs::path& pathFile)
    {
        return CPocketDescXMLWriter::WritePocketDescFile(pDesc, CKRString(pathFile.string()));
    }

    TempDir m_dir;
};

} // namespace

// The writer logs the target at level 7, and says nothing about overwriting when the file is new.
TEST_F(CPocketDescXMLWriterTest, WritesTheFullDocumentInItsFixedOrder)
{
    LogCapture capture;
    CRefPtr<CPocketDesc> spDesc = FullDesc();
    const fs::path pathFile = m_dir / "full.qpd";
    ASSERT_TRUE(Write(spDesc.Get(), pathFile)) << capture.Dump();
    EXPECT_EQ(TempDir::ReadFile(pathFile), FULL_DOCUMENT);
    const CapturedLogLine* pLine = capture.Find("Writing CPocketDesc to '" + pathFile.string() + "'");
    ASSERT_NE(pLine, nullptr) << capture.Dump();
    EXPECT_EQ(pLine->nLevel, 7);
    EXPECT_FALSE(capture.HasSubstring("Overwriting"));

    // An existing file is replaced, and said so.
    m_dir.WriteFile("full.qpd", std::string(5000, 'x'));
    ASSERT_TRUE(Write(spDesc.Get(), pathFile));
    EXPECT_TRUE(capture.Has("Overwriting File '" + pathFile.string() + "'."));
    EXPECT_EQ(TempDir::ReadFile(pathFile), FULL_DOCUMENT);
}

// Empty strings are dropped, except that the product name and client user-id are still written
// even when empty. Zero width, height and refresh rate are left out, while fullscreen is always
// written. PLAYABLE_TYPE_COUNT is written as type "UNKNOWN".
TEST_F(CPocketDescXMLWriterTest, LeavesOutWhatIsEmptyOrZero)
{
    CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
    ASSERT_TRUE(spDesc->SetRelease("p.xml", "", ""));
    ASSERT_TRUE(spDesc->SetPlayableRef("", PLAYABLE_TYPE_COUNT, "", ""));
    // An empty address with port 5 gives a bare <options/>, so the port is only written together
    // with an address.
    ASSERT_TRUE(spDesc->SetOptions("", "", 5));
    ASSERT_TRUE(spDesc->InitServerDesc());
    ASSERT_TRUE(spDesc->InitClientDesc("", 0, 0, false, 0));
    const fs::path pathFile = m_dir / "sparse.qpd";
    ASSERT_TRUE(Write(spDesc.Get(), pathFile));
    EXPECT_EQ(TempDir::ReadFile(pathFile), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                           "<pocket>\n"
                                           "\t<product file=\"p.xml\" name=\"\"/>\n"
                                           "\t<playable type=\"UNKNOWN\"/>\n"
                                           "\t<options/>\n"
                                           "\t<server>\n"
                                           "\t</server>\n"
                                           "\t<client user-id=\"\" fullscreen=\"false\">\n"
                                           "\t</client>\n"
                                           "</pocket>\n");

    // Product data alone: no playable, options or parts.
    CRefPtr<CPocketDesc> spProductOnly = CPocketDesc::Create();
    // The playable can be set by hash alone, and before the release. That playable is written as a
    // single hash attribute.
    ASSERT_TRUE(spProductOnly->SetPlayableRef("abc") && spProductOnly->SetRelease("/p.xml", "P", "2"));
    // A descriptor with only a release writes only the product element, with no empty options,
    // server or client.
    CRefPtr<CPocketDesc> spBare = CPocketDesc::Create();
    ASSERT_TRUE(spBare->SetRelease("/p.xml", "P", "2"));
    ASSERT_TRUE(Write(spBare.Get(), pathFile));
    EXPECT_EQ(TempDir::ReadFile(pathFile), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                           "<pocket>\n"
                                           "\t<product file=\"/p.xml\" name=\"P\" release=\"2\"/>\n"
                                           "</pocket>\n");
    ASSERT_TRUE(Write(spProductOnly.Get(), pathFile));
    EXPECT_NE(TempDir::ReadFile(pathFile).find("\t<playable hash=\"abc\"/>\n"), std::string::npos);
}

// The id read from the file is not written back, so the second read has an empty id while
// everything else matches.
TEST_F(CPocketDescXMLWriterTest, ReadWriteReadGivesTheSameButTheID)
{
    // Inserts an id into FULL_DOCUMENT's pocket tag; 8 is the length of "<pocket>".
    const fs::path pathFirst = m_dir.WriteFile("first.qpd", std::string(FULL_DOCUMENT).replace(
                                                                 std::string(FULL_DOCUMENT).find("<pocket>"), 8,
                                                                 "<pocket id=\"p-9\">"));
    CRefPtr<CPocketDesc> spRead = CPocketDesc::Create();
    ASSERT_TRUE(CPocketDescXMLParser::ParseQPDFile(CKRString(pathFirst.string()), spRead.Get()));
    EXPECT_EQ(spRead->GetPocketID().ToStdString(), "p-9");
    const fs::path pathSecond = m_dir / "second.qpd";
    ASSERT_TRUE(Write(spRead.Get(), pathSecond));
    EXPECT_EQ(TempDir::ReadFile(pathSecond), FULL_DOCUMENT);
    CRefPtr<CPocketDesc> spReadBack = CPocketDesc::Create();
    ASSERT_TRUE(CPocketDescXMLParser::ParseQPDFile(CKRString(pathSecond.string()), spReadBack.Get()));
    EXPECT_TRUE(spReadBack->GetPocketID().empty());
    EXPECT_EQ(spReadBack->GetListenAddress(), spRead->GetListenAddress());
    // The refresh rate of 75 survives the round trip.
    EXPECT_EQ(spReadBack->GetClientDesc()->GetRefreshRate(), 75);
    EXPECT_EQ(spReadBack->GetServerDesc()->GetOperations().size(), 3u);
}

// Opening a path below a regular file fails. No file is created and "plain" keeps its text.
TEST_F(CPocketDescXMLWriterTest, RefusedOpenCreatesNothing)
{
    LogCapture capture;
    m_dir.WriteFile("plain", "a file");
    CRefPtr<CPocketDesc> spDesc = FullDesc();
    EXPECT_FALSE(Write(spDesc.Get(), m_dir / "plain/below.qpd"));
    EXPECT_TRUE(capture.Has("Call output.Open(rStrFilename, CMemMapFile::FLAG_WRITE_NEW_FILE) failed"))
        << capture.Dump();
    EXPECT_TRUE(capture.Has("Call objWriter.WritePocketDescFile(rStrFilename) failed"));
    EXPECT_EQ(TempDir::ReadFile(m_dir / "plain"), "a file");

    // A null descriptor still gets its file opened first, so the failure leaves an empty file
    // behind.
    EXPECT_FALSE(CPocketDescXMLWriter::WritePocketDescFile(nullptr, CKRString((m_dir / "null.qpd").string())));
    EXPECT_TRUE(capture.Has("m_spPocketDesc is NULL"));
    EXPECT_TRUE(capture.Has("Call StartPocketDescDoc(&output) failed"));
    EXPECT_EQ(TempDir::ReadFile(m_dir / "null.qpd"), ""); // the open came first
}

// GetListenAddressAndPort fails on an address without a colon. Writing stops before options, but
// the pocket element is still closed.
TEST_F(CPocketDescXMLWriterTest, ListenAddressWithoutColonLeavesAClosedPartialDocument)
{
    LogCapture capture;
    CRefPtr<CPocketDesc> spDesc = FullDesc();
    // "nocolon" cannot be split into address and port.
    CPocketDescTestAccess::SetListenAddress(*spDesc, "nocolon");
    const fs::path pathFile = m_dir / "partial.qpd";
    EXPECT_FALSE(Write(spDesc.Get(), pathFile));
    EXPECT_EQ(TempDir::ReadFile(pathFile),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<pocket>\n"
              "\t<product file=\"/games/Moorland/product.xml\" name=\"Moorland\" release=\"1.2\"/>\n"
              "\t<playable owner=\"me\" type=\"standard\" name=\"Main\" version=\"3\"/>\n"
              "</pocket>\n");
    EXPECT_TRUE(capture.Has("Call m_spPocketDesc->GetListenAddressAndPort(strAddress, nPort) failed"))
        << capture.Dump();
    EXPECT_TRUE(capture.Has("Call WritePocketDesc() failed"));
}

// An unknown operation kind logs an error and drops the rest of its part. "Bob" after the unknown
// server kind is not written, and the client attribute after the unknown client kind is not
// written either. The part is still closed and the write returns true.
TEST_F(CPocketDescXMLWriterTest, UnknownOperationKindsEndTheirPartButNotTheDocument)
{
    LogCapture capture;
    CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
    // An empty address with port -1 again gives a bare options element, and an empty release
    // leaves the release attribute out.
    ASSERT_TRUE(spDesc->SetRelease("/p.xml", "P", "") && spDesc->SetPlayableRef("abc") &&
                spDesc->SetOptions("", "", -1) && spDesc->InitServerDesc() &&
                spDesc->InitClientDesc("u", 1, 2, false, 0));
    CPD_Server& rServer = *spDesc->GetServerDesc();
    ASSERT_TRUE(rServer.AppendOperation(CPD_ServerOperUserJoin::Create("u", "Ann")));
    ASSERT_TRUE(rServer.AppendOperation(std::make_shared<CUnknownServerOper>()));
    ASSERT_TRUE(rServer.AppendOperation(CPD_ServerOperUserJoin::Create("v", "Bob")));
    CPD_Client& rClient = *spDesc->GetClientDesc();
    ASSERT_TRUE(rClient.AppendOperation(std::make_shared<CUnknownClientOper>()));
    ASSERT_TRUE(rClient.AppendOperation(CPD_ClientOperSetClientAttr::Create("n", "v")));
    const fs::path pathFile = m_dir / "kinds.qpd";
    EXPECT_TRUE(Write(spDesc.Get(), pathFile));
    EXPECT_EQ(TempDir::ReadFile(pathFile), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                           "<pocket>\n"
                                           "\t<product file=\"/p.xml\" name=\"P\"/>\n"
                                           "\t<playable hash=\"abc\"/>\n"
                                           "\t<options/>\n"
                                           "\t<server>\n"
                                           "\t\t<user-join user-id=\"u\" name=\"Ann\"/>\n"
                                           "\t</server>\n"
                                           "\t<client user-id=\"u\" width=\"1\" height=\"2\" fullscreen=\"false\">\n"
                                           "\t</client>\n"
                                           "</pocket>\n");
    EXPECT_TRUE(capture.Has("Unexpected server operation type 9")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Unexpected client operation type 4"));
    // The failed check on the empty element name is logged as well.
    EXPECT_TRUE(capture.Has("!strEltName.empty() is false"));
}

// A refused file extension surfaces as a write error naming the file, and the partial file is
// kept.
TEST_F(CPocketDescXMLWriterTest, WriterErrorsAreReportedWithTheFileName)
{
    LogCapture capture;
    CRefPtr<CPocketDesc> spDesc = FullDesc();
    const fs::path pathFile = m_dir / "full.qpd";
    {
        // The block ends the disk object before the log checks below.
        FaultyDisk disk;
        // The file cannot grow for its first window: the first line is refused.
        disk.FailNth(FaultyDisk::TRUNCATE, 1, ENOSPC);
        // With the first growth refused, the first line cannot be written and the write fails.
        EXPECT_FALSE(Write(spDesc.Get(), pathFile));
    }
    EXPECT_TRUE(capture.Has("Error writing to " + pathFile.string() + ": Failed to write line to output file."))
        << capture.Dump();
    EXPECT_TRUE(capture.Has("Call objWriter.WritePocketDescFile(rStrFilename) failed"));
    EXPECT_TRUE(fs::exists(pathFile)); // what reached the file stays
}
