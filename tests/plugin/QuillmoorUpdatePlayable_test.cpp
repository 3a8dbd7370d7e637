// The update object through the in-test host, without a librarian: events, the descriptor
// stream and what the page reads. Descriptors here start no petition; the petition runs are in
// the threads tests.

#include "src/plugin/projects/QuillmoorPlayer/QuillmoorUpdatePlayable.h"

#include "plugin/UpdatePlayableHost.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using qpk::CHostValue;

// Finds a captured line containing strText and checks its level. Failures are non-fatal, so a
// caller that uses the returned line must first ASSERT that it is not null.
const CapturedLogLine* Expect(const LogCapture& rCapture, const std::string& strText, int nLevel)
{
    const CapturedLogLine* pLine = rCapture.Find(strText);
    EXPECT_NE(pLine, nullptr) << strText << "\n" << rCapture.Dump();
    if (pLine != nullptr)
    {
        EXPECT_EQ(pLine->nLevel, nLevel) << strText;
    }
    return pLine;
}

TEST(QuillmoorUpdatePlayableTest, TheEventMapAnswersEachEvent)
{
    UpdatePlayableHost host;
    ASSERT_TRUE(host.m_spObject);
    // Through the window only the attach is handled; a data event sent as a window event is not.
    const std::pair<qpk::EEventType, bool> windowEvents[] = {
        {qpk::EVENT_MOUSE_DOWN, false}, {qpk::EVENT_MOUSE_UP, false}, {qpk::EVENT_MOUSE_MOVE, false},
        {qpk::EVENT_ATTACHED, true},    {qpk::EVENT_DETACHED, false}, {qpk::EVENT_RESIZED, false},
        {qpk::EVENT_REFRESH, false},    {qpk::EVENT_STREAM_DATA_ARRIVED, false}};
    for (const auto& [eType, bHandled] : windowEvents)
        EXPECT_EQ(host.m_window.Send(*host.m_spObject, eType), bHandled) << eType;
    // Stream events; the data event on a stream of unknown length is ignored and handled.
    const std::pair<qpk::EEventType, bool> streamEvents[] = {
        {qpk::EVENT_ATTACHED, true},       {qpk::EVENT_STREAM_CREATED, true},        {qpk::EVENT_STREAM_OPENED, true},
        {qpk::EVENT_STREAM_FAILED_TO_OPEN, true}, {qpk::EVENT_STREAM_DATA_ARRIVED, true}, {qpk::EVENT_STREAM_COMPLETED, true},
        {qpk::EVENT_STREAM_DESTROYED, true}, {qpk::EVENT_DETACHED, true},         {qpk::EVENT_MOUSE_DOWN, false},
        {qpk::EVENT_REFRESH, false}};
    for (const auto& [eType, bHandled] : streamEvents)
    {
        qpk::CPluginEvent event;
        event.m_eType = eType;
        // A default event carries no length, so the data event here is the unknown-length case and
        // still counts as handled.
        EXPECT_EQ(host.Stream().Send(event), bHandled) << eType;
    }
    EXPECT_FALSE(host.m_spObject->isWindowless());
    // Unlike the fallback object, the update object honours the windowless parameter; the value
    // "1" turns it on.
    host.m_spObject->setParams({{"windowless", CHostValue("1")}});
    EXPECT_TRUE(host.m_spObject->isWindowless());
}

TEST(QuillmoorUpdatePlayableTest, TheWindowOpensTheDescriptorStreamOnce)
{
    UpdatePlayableHost host;
    LogCapture capture;
    // The first attach opens the descriptor stream and logs its address at level 7 on the plug-in
    // channel.
    EXPECT_TRUE(host.Attach());
    const CapturedLogLine* pLine = Expect(capture, std::string("Downloading QUD from: ") + QUD_URL, 7);
    ASSERT_NE(pLine, nullptr);
    EXPECT_EQ(pLine->strChannel, "Quillmoor Player Plugin");
    ASSERT_EQ(host.m_spHost->m_vecStreams.size(), 1u);
    EXPECT_EQ(host.Stream().getUrl(), QUD_URL);
    EXPECT_TRUE(host.Stream().isCached());
    EXPECT_FALSE(host.Stream().isSeekable());
    // The stream asks for a 131072-byte buffer, which is 128 KiB.
    EXPECT_EQ(host.Stream().getBufferSize(), 131072u);

    capture.Clear();
    // A second attach fails Initialize, logs at level 1 and opens no second stream.
    EXPECT_FALSE(host.Attach());
    EXPECT_EQ(host.m_spHost->m_vecStreams.size(), 1u);
    Expect(capture, "Call Initialize() failed", 1);
    EXPECT_FALSE(capture.HasSubstring("Downloading QUD"));
}

TEST(QuillmoorUpdatePlayableTest, NoStreamWithoutAUsableDataParameterOrWhenTheHostRefuses)
{
    const std::string strCaught = std::string("Caught exception: ") + qpk::SZ_CONVERSION_ERROR;
    // A missing value, an object holding the address and a list holding it are each not a plain
    // string, so the conversion throws and the exception is caught and logged.
    for (const CHostValue& data : {CHostValue(), CHostValue::Object({{"url", CHostValue(QUD_URL)}}),
                                   CHostValue::List({CHostValue(QUD_URL)})})
    {
        UpdatePlayableHost host(data);
        LogCapture capture;
        EXPECT_FALSE(host.Attach());
        Expect(capture, strCaught, 1);
        Expect(capture, "Call Initialize() failed", 1);
        EXPECT_TRUE(host.m_spHost->m_vecStreams.empty());
        EXPECT_FALSE(host.CallBool("isReady"));
        // Without a descriptor the page is told the object is not ready and should update.
        EXPECT_TRUE(host.CallBool("shouldUpdate"));
    }
    UpdatePlayableHost host;
    host.m_spHost->m_bRefuseStreams = true;
    LogCapture capture;
    EXPECT_FALSE(host.Attach());
    // When the host refuses the stream, Initialize fails with this line.
    Expect(capture, "Creation of spBrowserStream failed", 1);
    // A later attach may try again, since no stream was kept.
    host.m_spHost->m_bRefuseStreams = false;
    // No stream was kept after the refusal, so a later attach tries again and succeeds.
    EXPECT_TRUE(host.Attach());
}

TEST(QuillmoorUpdatePlayableTest, TheStreamRules)
{
    UpdatePlayableHost host;
    ASSERT_TRUE(host.Attach());
    LogCapture capture;
    // Unknown total length: ignored, and the loader is not started by it.
    host.Stream().m_nLength = 0;
    EXPECT_TRUE(host.Stream().SendData("<update>", 0));
    Expect(capture, "Ignoring 0 byte onStreamDataArrived event...", 7);

    // Parsed, but without a warehouse no petition starts.
    capture.Clear();
    // An empty host and port still parse, but with no warehouse no librarian thread starts, so
    // streaming reports false.
    EXPECT_FALSE(host.Stream(QudText("", "")));
    Expect(capture, "Finished reading a stream!  Yay!", 7);
    Expect(capture, "Call StartLibrarianThread() failed", 1);
    EXPECT_FALSE(host.CallBool("isReady"));
    EXPECT_TRUE(host.CallBool("shouldUpdate"));

    // More data after that is not handled.
    capture.Clear();
    // Once a descriptor has been parsed, later data is refused and only logged.
    EXPECT_FALSE(host.Stream().SendData("more", 0));
    Expect(capture, "We've already parsed a stream, ignoring this one...", 7);
    // Attach also fails now, since the object is already initialised.
    EXPECT_FALSE(host.Attach());

    // startUpdating is only remembered: no thread to restart.
    EXPECT_TRUE(host.CallBool("startUpdating"));
    EXPECT_TRUE(host.CallBool("startUpdating"));
    EXPECT_FALSE(host.CallBool("isReady"));
}

TEST(QuillmoorUpdatePlayableTest, ADescriptorWhosePortIsNotANumberStartsNoPetition)
{
    // Trailing letters, a word, a leading space and an eleven-digit value beyond 32 bits are each
    // rejected by CInt::FromString.
    for (const char* szPort : {"80x", "eighty", " 80", "99999999999"})
    {
        UpdatePlayableHost host;
        LogCapture capture;
        EXPECT_FALSE(host.AttachAndStream(QudText("cw.example", szPort)));
        Expect(capture, "Call CInt::FromString(spUpdateDesc->GetCWPort(), nCWPort) failed", 1);
        EXPECT_FALSE(host.CallBool("isReady"));
        EXPECT_TRUE(host.CallBool("startUpdating"));
        // No librarian request thread appears in the log, so none was started.
        EXPECT_FALSE(capture.HasSubstring("Librarian Request Thread"));
    }
}

TEST(QuillmoorUpdatePlayableTest, ParseFailuresAreFinal)
{
    struct Case
    {
        std::uint64_t uTotal;
        std::string strPiece;
        std::uint64_t uPosition;
        std::string strCheck;
    };
    // Each case sets the stream's total length, sends one piece at one position and names the
    // check line expected; an empty check means only the parse-failure line is expected.
    const Case cases[] = {
        {100, "<update>", 5, "nOffset == m_nReadSoFar is false"},
        {4, "<update>", 0, "nOffset + nLength <= m_nDataLength is false"},
        {8, "<nope/>x", 0, ""},
        // Past the loader's 32-bit count, and so past the descriptor's bound too.
        {std::uint64_t(std::numeric_limits<std::int32_t>::max()) + 1, "<update>", 0,
         "Update descriptor of 2147483648 bytes is over the limit of 1048576 bytes"},
        {100, "<update>", std::uint64_t(1) << 32, "nOffset >= 0 is false"},
    };
    // In order: position 5 before anything was read breaks the offset order; 8 bytes into a total
    // of 4 overrun the length; 8 bytes with a wrong root element fail only the parse; 2147483648
    // bytes trip the 1048576-byte bound; and a position of 2^32 fails the offset sign check.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strCheck);
        UpdatePlayableHost host;
        ASSERT_TRUE(host.Attach());
        // The length is set after attach, so it applies to the piece about to be sent.
        host.Stream().m_nLength = c.uTotal;
        LogCapture capture;
        EXPECT_FALSE(host.Stream().SendData(c.strPiece, c.uPosition));
        if (!c.strCheck.empty())
            Expect(capture, c.strCheck, 1);
        // The bound refusal happens before the loader sees any data, so only the other cases also
        // log the parse failure.
        if (c.strCheck.rfind("Update descriptor of", 0) != 0)
            Expect(capture, "eResult != CQUDLoader::PARSE_FAILED is false", 1);
        EXPECT_FALSE(host.CallBool("isReady"));
    }
}

// A descriptor over the bound is refused at its first piece, before the loader takes any of it,
// and its stream is closed; the page sees a descriptor that never arrived. One at the bound is
// read as any other.
TEST(QuillmoorUpdatePlayableTest, ADescriptorOverTheBoundIsRefusedAtItsFirstPiece)
{
    const std::string strText = QudText("", "");
    const std::uint64_t uBound = QuillmoorUpdatePlayable::MAX_DESCRIPTOR_BYTES;
    // The bound is 1048576 bytes, which is 1 MiB.
    ASSERT_EQ(uBound, 1024u * 1024u);
    {
        UpdatePlayableHost host;
        ASSERT_TRUE(host.Attach());
        // One byte over the bound: 1048577.
        host.Stream().m_nLength = uBound + 1;
        LogCapture capture;
        EXPECT_FALSE(host.Stream().SendData(strText, 0));
        // The refusal is the only line logged, so nothing else read the piece.
        EXPECT_EQ(capture.Texts(), std::vector<std::string> {"Update descriptor of 1048577 bytes is over the limit of "
                                                             "1048576 bytes"});
        Expect(capture, "Update descriptor of 1048577 bytes is over the limit of 1048576 bytes", 1);
        EXPECT_TRUE(host.Stream().m_bClosed);
        // A host that sends on anyway gets nothing looked at.
        host.Stream().m_bClosed = false;
        capture.Clear();
        // The next piece, at offset strText.size(), logs nothing and changes nothing.
        EXPECT_FALSE(host.Stream().SendData(strText, strText.size()));
        EXPECT_EQ(capture.Texts(), std::vector<std::string> {});
        EXPECT_FALSE(host.CallBool("isReady"));
        // The refused descriptor is not reported to the page as an error; it looks as if it never
        // arrived.
        EXPECT_FALSE(host.CallBool("hasErrors"));
        EXPECT_TRUE(host.CallBool("shouldUpdate"));
    }
    UpdatePlayableHost host;
    ASSERT_TRUE(host.Attach());
    LogCapture capture;
    std::string strAtBound = strText;
    // Padded with spaces to exactly 1048576 bytes, the largest size still accepted.
    strAtBound.resize(uBound, ' ');
    // Sent in STREAM_BUFFER_SIZE pieces. The result is false only because, without a warehouse, no
    // petition can start, as in TheStreamRules.
    EXPECT_FALSE(host.Stream(strAtBound, QuillmoorUpdatePlayable::STREAM_BUFFER_SIZE));
    Expect(capture, "Finished reading a stream!  Yay!", 7);
    EXPECT_FALSE(host.Stream().m_bClosed);
}

// What the page reads for each status the petition thread hands over.
TEST(QuillmoorUpdatePlayableTest, WhatThePageSees)
{
    struct Case
    {
        const char* szName;
        ChangeState eState;
        std::uint64_t uToDownload, uToInstall, uToUninstall;
        std::uint64_t uDownloaded, uInstalled, uUninstalled;
        bool bReady, bShouldUpdate, bFinished, bErrors;
        std::uint32_t uProgress;
    };
    // Expected progress is bytes done over bytes to do across download, install and uninstall, in
    // whole percent. For "ready" that is 100000 of 500000, giving 20; "third" is 1 of 3, truncated
    // to 33; "uninstall" is 30+20 of 200, giving 25. "beyond" reads 250 with no cap, a zero total
    // reads 0, and "big" needs 64-bit sums to give 50. "finished" reads 100 and "unknown" and
    // "error" read 0 whatever the counts.
    const Case cases[] = {
        {"unknown", CHANGE_STATE_UNKNOWN, 10, 0, 0, 5, 0, 0, false, true, false, false, 0},
        {"ready", CHANGE_STATE_READY_TO_START, 250000, 250000, 0, 100000, 0, 0, true, true, false, false, 20},
        {"third", CHANGE_STATE_IN_PROGRESS, 3, 0, 0, 1, 0, 0, true, true, false, false, 33},
        {"uninstall", CHANGE_STATE_IN_PROGRESS, 0, 100, 100, 0, 30, 20, true, true, false, false, 25},
        {"beyond", CHANGE_STATE_BLOCKED, 10, 0, 0, 25, 0, 0, true, true, false, false, 250},
        {"no cost", CHANGE_STATE_IN_PROGRESS, 0, 0, 0, 7, 0, 0, true, true, false, false, 0},
        {"big", CHANGE_STATE_IN_PROGRESS, 5000000000ull, 5000000000ull, 0, 5000000000ull, 0, 0, true, true, false, false, 50},
        {"finished", CHANGE_STATE_FINISHED, 10, 0, 0, 1, 0, 0, true, false, true, false, 100},
        {"error", CHANGE_STATE_ERROR, 0, 0, 0, 0, 0, 0, true, true, false, true, 0},
    };
    UpdatePlayableHost host;
    EXPECT_FALSE(host.CallBool("isReady"));
    EXPECT_TRUE(host.CallBool("shouldUpdate"));
    EXPECT_FALSE(host.CallBool("hasFinished"));
    EXPECT_FALSE(host.CallBool("hasErrors"));
    // Before any status arrives every count reads 0.
    for (const char* szMethod : COUNT_METHODS)
        EXPECT_EQ(host.CallNumber(szMethod), 0u) << szMethod;
    // Parsed without a warehouse: statuses are then handed in as the thread would.
    ASSERT_FALSE(host.AttachAndStream(QudText("", "")));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        CChangeCost objCost;
        objCost.m_uBytesToDownload = c.uToDownload;
        objCost.m_uBytesToInstall = c.uToInstall;
        objCost.m_uBytesToUninstall = c.uToUninstall;
        CChangePlanStatus objStatus(c.eState, objCost);
        objStatus.GetProgress().m_uBytesDownloaded = c.uDownloaded;
        objStatus.GetProgress().m_uBytesInstalled = c.uInstalled;
        objStatus.GetProgress().m_uBytesUninstalled = c.uUninstalled;
        // The status is handed in directly, as the petition thread would hand it.
        ASSERT_TRUE(QuillmoorUpdatePlayable::ChangePlanStatusCallback(host.m_spObject.get(), objStatus));
        EXPECT_EQ(host.CallBool("isReady"), c.bReady);
        EXPECT_EQ(host.CallBool("shouldUpdate"), c.bShouldUpdate);
        EXPECT_EQ(host.CallBool("hasFinished"), c.bFinished);
        EXPECT_EQ(host.CallBool("hasErrors"), c.bErrors);
        EXPECT_EQ(host.CallNumber("getProgress"), c.uProgress);
        // Counts reach the page truncated to 32 bits.
        EXPECT_EQ(host.CallNumber("getBytesToDownload"), static_cast<std::uint32_t>(c.uToDownload));
        EXPECT_EQ(host.CallNumber("getBytesDownloaded"), static_cast<std::uint32_t>(c.uDownloaded));
        EXPECT_EQ(host.CallNumber("getBytesToInstall"), static_cast<std::uint32_t>(c.uToInstall));
        EXPECT_EQ(host.CallNumber("getBytesInstalled"), static_cast<std::uint32_t>(c.uInstalled));
    }
    // The last case had nothing to download, so the count reads 0 again.
    EXPECT_EQ(host.CallNumber("getBytesToDownload"), 0u);
    QuillmoorUpdatePlayable::ChangePlanStatusCallback(host.m_spObject.get(),
                                                      CChangePlanStatus(CHANGE_STATE_IN_PROGRESS, [] {
                                                          CChangeCost objCost;
                                                          objCost.m_uBytesToDownload = 5000000000ull;
                                                          return objCost;
                                                      }()));
    // Only the low 32 bits are kept, with no clamp: 5000000000 minus 4294967296 is 705032704.
    EXPECT_EQ(host.CallNumber("getBytesToDownload"), 705032704u);

    LogCapture capture;
    // A null object is refused and logged at level 1.
    EXPECT_FALSE(QuillmoorUpdatePlayable::ChangePlanStatusCallback(nullptr, CChangePlanStatus()));
    Expect(capture, "Handed in NULL pUpdatePlugin", 1);
}

TEST(QuillmoorUpdatePlayableTest, AScriptingObjectKeptAfterTheObjectIsGoneAnswersFalseOrZero)
{
    UpdatePlayableHost host;
    // The page sees these twelve methods, in this order.
    ASSERT_EQ(host.m_spScript->getMethodNames(),
              (std::vector<std::string> {"isPlayerVersionSupported", "getPlayerVersion", "isReady", "shouldUpdate",
                                         "startUpdating", "getProgress", "getBytesToDownload", "getBytesDownloaded",
                                         "getBytesToInstall", "getBytesInstalled", "hasFinished", "hasErrors"}));
    // The page keeps its script object while the plug-in object is destroyed; the host frees
    // exactly once.
    host.m_spObject.reset();
    EXPECT_EQ(host.m_spHost->m_nFreeCalls, 1);
    for (const char* szMethod : {"isReady", "shouldUpdate", "hasFinished", "hasErrors"})
    {
        LogCapture capture;
        // With the object gone every flag answers false, shouldUpdate included.
        EXPECT_FALSE(host.CallBool(szMethod)) << szMethod;
        Expect(capture, "spPlugin is NULL", 1);
    }
    for (const char* szMethod : COUNT_METHODS)
        EXPECT_EQ(host.CallNumber(szMethod), 0u) << szMethod;
    LogCapture capture;
    // startUpdating answers false, but it also logs at level 4 that updating will start once the
    // instance exists.
    EXPECT_FALSE(host.CallBool("startUpdating"));
    Expect(capture, "spPlugin is NULL", 1);
    const CapturedLogLine* pLine =
        Expect(capture, "Plugin instance doesn't exist yet but will start updating when it does.", 4);
    ASSERT_NE(pLine, nullptr);
    EXPECT_EQ(pLine->strChannel, "Quillmoor Player Plugin");
    // The version methods need no plug-in object and still answer.
    EXPECT_EQ(host.Call("getPlayerVersion"), CHostValue("2.8.25.16"));
    qpk::CHostValue result;
    std::string strError;
    ASSERT_TRUE(host.m_spScript->invoke("isPlayerVersionSupported", {CHostValue("2.9")}, result, strError));
    EXPECT_EQ(result, CHostValue(false));
}

} // namespace
