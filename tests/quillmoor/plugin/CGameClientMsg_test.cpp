// The game-client messages: what the plug-in writes, member by member, and the dispatch of what
// it reads, on a gateway without its receive thread.

#include "quillmoor/plugin/CGCMsg_PocketFailed.h"
#include "quillmoor/plugin/CGCMsg_Signals.h"
#include "quillmoor/plugin/CGCMsg_StartPocket.h"
#include "quillmoor/plugin/CGCMsg_WindowResized.h"
#include "quillmoor/plugin/CGameClientGateway.h"

#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Turns a message into the exact text the plug-in would send. ToJSON fills a fresh object and must
// succeed, and the writer serialises it, so each case below compares the whole output, member
// order included.
std::string Written(const CGameClientMsg& rMsg)
{
    CJSONObject objMsg;
    EXPECT_TRUE(rMsg.ToJSON(objMsg));
    std::string strText;
    CJSONWriter::Write(objMsg, strText);
    return strText;
}

// The expected texts fix each member's name, order and form. The qpd text keeps its non-ASCII
// bytes unchanged while its quotes, backslashes, CR and LF are escaped. The handle 0x1234 is
// written as 4660, and 0xFFFFFFFE as -2.
TEST(CGameClientMsgTest, EachOutgoingMessageWritesItsMembersInOrder)
{
    // Non-ASCII text, quotes, backslashes and line ends go through byte for byte.
    const std::string strQpd = "<?xml version=\"1.0\"?>\r\n<pocket name=\"Kr\xc3\xa4hen \\ \xe2\x82\xac\">\n</pocket>";
    // Each writer is a deferred lambda, so a message is built only when the loop calls it. A
    // ToJSON failure inside Written is then reported as part of that case.
    const struct
    {
        std::function<std::string()> fnWrite;
        std::string strExpected;
    } cases[] = {
        {[&] { return Written(CGCMsg_StartPocket(CKRString(std::string_view(strQpd)), 800, 600, false, 0x1234)); },
         "{\"type\":\"start_pocket\",\"qpd\":\"<?xml version=\\\"1.0\\\"?>\\r\\n<pocket name=\\\"Kr\xc3\xa4hen \\\\ "
         "\xe2\x82\xac\\\">\\n</pocket>\",\"width\":800,\"height\":600,\"fullscreen\":false,\"render_parent\":4660}"},
        // A handle above the signed range goes out as the same 32 bits.
        {[] { return Written(CGCMsg_StartPocket(CKRString(), 1, 2, true, 0xFFFFFFFEu)); },
         "{\"type\":\"start_pocket\",\"qpd\":\"\",\"width\":1,\"height\":2,\"fullscreen\":true,\"render_parent\":-2}"},
        {[] { return Written(CGCMsg_WindowResized(1024, 768, true)); },
         "{\"type\":\"window_resized\",\"width\":1024,\"height\":768,\"fullscreen\":true}"},
        {[] { return Written(CGCMsg_Pong()); }, "{\"type\":\"pong\"}"},
        {[] { return Written(CGCMsg_Quit()); }, "{\"type\":\"quit\"}"},
        {[] { return Written(CGCMsg_PocketFailed(6)); }, "{\"type\":\"pocket_failed\",\"failCode\":6}"},
        {[] { return Written(CGCMsg_ClientLaunched()); }, "{\"type\":\"client_launched\"}"},
        {[] { return Written(CGCMsg_Ping()); }, "{\"type\":\"ping\"}"},
        {[] { return Written(CGCMsg_PocketStarted()); }, "{\"type\":\"pocket_started\"}"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(testCase.fnWrite(), testCase.strExpected);
    // GetType gives the same string that ToJSON writes as the "type" member, without writing
    // anything.
    EXPECT_EQ(CGCMsg_StartPocket(CKRString(), 0, 0, false, 0).GetType(), "start_pocket");
}

// The sampled codes 0, 1, 6 and 17 have their own names. Codes above them (18, 42) and below zero
// (-1) all come back as "Unspecified".
TEST(CGameClientMsgTest, FailCodesHaveTheirNamesAndOthersAreUnspecified)
{
    const struct
    {
        std::int32_t nCode;
        const char* szName;
    } cases[] = {{0, "NONE"},     {1, "UNKNOWN"},   {6, "CONNECT_TO_SERVER"}, {17, "INIT_NOTICE_SERVER"},
                 {18, "Unspecified"}, {42, "Unspecified"}, {-1, "Unspecified"}};
    // STREQ compares the characters, since the name comes back as a C string; streaming the code
    // marks the failing row.
    for (const auto& testCase : cases)
        EXPECT_STREQ(CGCMsg_PocketFailed::GetFailCodeName(testCase.nCode), testCase.szName) << testCase.nCode;
}

// Counts the observer's calls.
class CCountingObserver : public CGameClientGateway::CObserver
{
public:
    // Counts every state change the gateway reports and keeps the last one. The dispatch cases use
    // this to require exactly one call for a message that changes the state and none for one that
    // does not.
    bool OnStateChanged(CGameClientGateway*, GAME_CLIENT_STATE eState) override
    {
        ++m_nCalls;
        m_eLast = eState;
        return true;
    }
    int m_nCalls = 0;
    // Starts at NONE, the state a fresh gateway reports before any message.
    GAME_CLIENT_STATE m_eLast = GAME_CLIENT_STATE_NONE;
};

// Each row parses one text and hands it to a fresh gateway's HandleMessage. It then checks the
// returned flag, the state, the fail code, how often the observer was called and, optionally, one
// logged line. Only client_launched, ping, pocket_started and pocket_failed are accepted, and the
// type must match exactly ("Ping" is refused).
TEST(CGameClientMsgTest, TheDispatchHandlesTheFourIncomingKindsAndRefusesTheRest)
{
    const struct
    {
        std::string strText;
        bool bHandled;
        GAME_CLIENT_STATE eState;
        std::int32_t nFailCode;
        // An empty string means the row looks for no particular line.
        const char* szLine; // a line the dispatch logs, or empty
    } cases[] = {
        {R"({"type":"client_launched"})", true, GAME_CLIENT_STATE_STARTING, 0, ""},
        {R"({"type":"ping"})", true, GAME_CLIENT_STATE_NONE, 0, ""},
        {R"({"type":"pocket_started","extra":[1,2,{"x":null}]})", true, GAME_CLIENT_STATE_STARTED, 0, ""},
        {R"({"failCode":6,"type":"pocket_failed"})", true, GAME_CLIENT_STATE_FAILED, 6, ""},
        // Matched, not read, so nothing changes; the dispatch still reports true.
        {R"({"type":"pocket_failed"})", true, GAME_CLIENT_STATE_NONE, 0,
         "Call objMsg.FromJSON(rMsg) failed"},
        {R"({"type":"pocket_failed","failCode":"6"})", true, GAME_CLIENT_STATE_NONE, 0,
         "Call objMsg.FromJSON(rMsg) failed"},
        {R"({"type":"pocket_blocked"})", false, GAME_CLIENT_STATE_NONE, 0,
         "Unknown or unexpected message type 'pocket_blocked'"},
        {R"({"type":"draw_iosurface"})", false, GAME_CLIENT_STATE_NONE, 0,
         "Unknown or unexpected message type 'draw_iosurface'"},
        {R"({"type":"Ping"})", false, GAME_CLIENT_STATE_NONE, 0, "Unknown or unexpected message type 'Ping'"},
        // The client's control characters are escaped: its text cannot start a log line.
        {R"({"type":"a\nERROR b\u001b[2J"})", false, GAME_CLIENT_STATE_NONE, 0,
         "Unknown or unexpected message type 'a\\nERROR b\\x1B[2J'"},
        {R"({"type":"ping\u0000x"})", false, GAME_CLIENT_STATE_NONE, 0, ""},
        {R"({"kind":"ping"})", false, GAME_CLIENT_STATE_NONE, 0,
         R"(Call JSON_GetPropWholeText(rMessage, "type", strType) failed)"},
        {R"({"type":7})", false, GAME_CLIENT_STATE_NONE, 0,
         R"(Call JSON_GetPropWholeText(rMessage, "type", strType) failed)"},
    };
    // A new observer and gateway per row keeps one message's state change from carrying into the
    // next row.
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.strText);
        auto spObserver = std::make_shared<CCountingObserver>();
        // Without a receive thread, HandleMessage runs here on the calling thread, so its effects
        // can be read right after it returns.
        auto spGateway = CGameClientGateway::CreateWithoutThread(800, 600, false, 1, spObserver, CKRString("qpd"));
        ASSERT_TRUE(spGateway);
        CJSONObject objMessage;
        CJSONReader::Read(testCase.strText, objMessage);
        // The capture opens after the parse, so it holds only what the dispatch logs.
        LogCapture capture;
        EXPECT_EQ(spGateway->HandleMessage(objMessage), testCase.bHandled) << capture.Dump();
        EXPECT_EQ(spGateway->GetClientState(), testCase.eState);
        EXPECT_EQ(spGateway->GetFailCode(), testCase.nFailCode);
        // The count follows from the expected state. A row ending in STARTING, STARTED or FAILED
        // must have notified once. A row left at NONE, such as ping or an unreadable
        // pocket_failed, must not have notified at all.
        EXPECT_EQ(spObserver->m_nCalls, testCase.eState != GAME_CLIENT_STATE_NONE ? 1 : 0);
        // The embedded-NUL type is the one refused row that names no line.
        if (*testCase.szLine != '\0')
        {
            EXPECT_TRUE(capture.Has(testCase.szLine)) << capture.Dump();
        }
    }
}

// The second client_launched leaves the state at STARTING and does not notify again. failCode 0
// keeps 6 as the fail code, and the second pocket_failed does not notify either, since the state
// is already FAILED. pocket_started then moves the state to STARTED.
TEST(CGameClientMsgTest, AFailCodeOfZeroKeepsTheLastNonZeroOneAndTheObserverHearsEachChangeOnce)
{
    auto spObserver = std::make_shared<CCountingObserver>();
    auto spGateway = CGameClientGateway::CreateWithoutThread(800, 600, false, 1, spObserver, CKRString());
    // HandleReceivedText takes raw text, so this path also covers the parse before the dispatch.
    for (const char* szText : {R"({"type":"client_launched"})", R"({"type":"client_launched"})",
                               R"({"type":"pocket_failed","failCode":6})", R"({"type":"pocket_failed","failCode":0})",
                               R"({"type":"pocket_started"})"})
        spGateway->HandleReceivedText(szText);
    EXPECT_EQ(spGateway->GetFailCode(), 6);
    EXPECT_EQ(spGateway->GetClientState(), GAME_CLIENT_STATE_STARTED);
    EXPECT_EQ(spObserver->m_nCalls, 3); // STARTING, FAILED, STARTED
}

TEST(CGameClientMsgTest, TextThatIsNotAJSONObjectIsLoggedAndDropped)
{
    // No observer is given; none of these texts reaches the dispatch.
    auto spGateway = CGameClientGateway::CreateWithoutThread(800, 600, false, 1, nullptr, CKRString());
    // A well-formed ping padded to 2 MiB is dropped with the same parse error as text that is not
    // JSON at all.
    const std::string strHuge = "{\"type\":\"ping\",\"pad\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    // Plain words, an array, a bare string, empty text, the oversized object, and an object
    // followed by a second one are each refused at the parse.
    for (const std::string& strText : {std::string("not json"), std::string("[1,2]"), std::string("\"ping\""),
                                       std::string(), strHuge, std::string("{\"type\":\"ping\"} {}")})
    {
        LogCapture capture;
        spGateway->HandleReceivedText(strText);
        EXPECT_TRUE(capture.HasSubstring("Error parsing response: ")) << capture.Dump();
    }
    // The state is still the starting NONE after all six texts.
    EXPECT_EQ(spGateway->GetClientState(), GAME_CLIENT_STATE_NONE);
}

} // namespace
