// The request gateway on the librarian port: one reply for every message whatever it holds,
// the idle time-out, the librarian's latches and the guard against a second gateway; and the
// request handling alone, with a sender that refuses replies.

#include "quillmoor/librarian/CContentLibrarianGateway.h"

#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/protocol/CLibrarianRequest.h"
#include "quillmoor/protocol/CLibrarianResponse.h"
#include "quillmoor/protocol/LibraryScope.h"
#include "support/LibrarianPortClient.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A response that cannot be written.
class CUnwritableResponse : public CLibrarianResponseClass<CUnwritableResponse>
{
public:
    static CLibrarianResponseType ms_type;
    // ToJSON always returns false, so any attempt to write this response fails; the "unwritable"
    // case below relies on that to reach the gateway's handling of a response it cannot serialize.
    bool ToJSON(CJSONObject&) const override { return false; }
};
CLibrarianResponseType CUnwritableResponse::ms_type("GatewayTestUnwritable", &CUnwritableResponse::CreateDefault);

// A request that fails the way its "mode" member says: "silent" fails to read without a
// text, "no-reply" answers nothing, "unwritable" answers a response that cannot be written.
class CScriptedRequest : public CLibrarianRequestClass<CScriptedRequest>
{
public:
    static CLibrarianRequestType ms_type;

    // Reads the base request first, then "mode"; a failure of either returns false, and only after
    // both succeed does the mode decide. "silent" returns false without writing rStrError, and the
    // table expects that case to come back as "Internal Programming Error".
    bool FromJSON(const CJSONObject& rRequest, CKRString& rStrError) override
    {
        if (!CLibrarianRequest::FromJSON(rRequest, rStrError) || !JSON_GetPropValue(rRequest, "mode", m_strMode))
            return false;
        return m_strMode != "silent";
    }
    // Only "unwritable" yields a response object; every other mode, "no-reply" included, returns
    // nullptr, which the table expects the gateway to answer with "Unknown error.".
    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase*) override
    {
        if (m_strMode == "unwritable")
            return std::make_shared<CUnwritableResponse>();
        return nullptr;
    }
    bool HandleResponse(const std::shared_ptr<CLibrarianResponse>&) override { return false; }

private:
    // Set by FromJSON and read by Respond, so the text sent in "mode" alone scripts how the
    // request misbehaves.
    CKRString m_strMode;
};
// "GatewayTestScripted" is the "type" text a client must send to reach this class once SetUp has
// registered it.
CLibrarianRequestType CScriptedRequest::ms_type("GatewayTestScripted", &CScriptedRequest::CreateDefault);

// Members are destroyed in reverse order, so the port client goes first, then the gateway, and the
// library scope outlives both.
class GatewayOnLibrarianPort : public testing::Test
{
protected:
    void SetUp() override
    {
        // Registered before the gateway is created, so messages naming "GatewayTestScripted" can
        // be turned into requests; the assert expects Register to succeed in every test's SetUp.
        ASSERT_TRUE(CLibrarianRequestType::GetTypeMap().Register(CScriptedRequest::GetStaticType()));
        m_spGateway = CContentLibrarianGateway::Create(CContentLocator());
        // On failure the captured log is printed, since Create reports only nullptr.
        ASSERT_NE(m_spGateway, nullptr) << m_log.Dump();
    }

    LibraryScope m_library;
    LogCapture m_log;
    std::shared_ptr<CContentLibrarianGateway> m_spGateway;
    LibrarianPortClient m_client;
};

// Builds the compact error reply by plain concatenation, with no JSON escaping, so it fits only
// messages free of quotes and backslashes; ErrorReply("Unknown error.") gives
// {"type":"Error","message":"Unknown error."}.
std::string ErrorReply(const std::string& strMessage)
{
    return R"({"type":"Error","message":")" + strMessage + R"("})";
}

TEST_F(GatewayOnLibrarianPort, AnswersEveryMessageWithItsReply)
{
    struct Case
    {
        std::string strRequest;
        std::string strReply;
    };
    // Replies are compared as exact text, so spacing matters. The last case expects a spaced form
    // unlike ErrorReply's; that text is 57 characters, the length asserted for LAST_RESORT_REPLY
    // below.
    const std::vector<Case> vecCases = {
        {R"({"type":"Test","payload":"abc"})", R"({"type":"Test","payload":"ABC"})"},
        {"{}", ErrorReply("Object didn't have 'type' property.")},
        {R"({"type":5})", ErrorReply("Property 'type' was not a string: Bad cast")},
        {R"({"type":"NoSuchRequest"})", ErrorReply("Failed to create a request.")},
        // The type is the whole text: what comes before a NUL names no type.
        {R"({"type":"Test\u0000x","payload":"abc"})", ErrorReply("Failed to create a request.")},
        {R"({"type":"Test"})", ErrorReply("Object didn't have 'payload' property.")},
        {R"({"type":"GatewayTestScripted","mode":"silent"})", ErrorReply("Internal Programming Error")},
        {R"({"type":"Test","type":"Test"})", ErrorReply("Invalid JSON request: Duplicate object member token: type")},
        {R"({"type":"GatewayTestScripted","mode":"no-reply"})", ErrorReply("Unknown error.")},
        {R"({"type":"GatewayTestScripted","mode":"unwritable"})",
         R"({"type": "Error", "message": "Unknown Programming Error"})"},
    };
    // All cases go over one client in order, so each reply must come back before the next request
    // is sent.
    for (const Case& rCase : vecCases)
    {
        const std::optional<std::string> reply = m_client.Ask(rCase.strRequest);
        // ASSERT rather than EXPECT: a missing reply ends the test before the empty optional is
        // dereferenced.
        ASSERT_TRUE(reply.has_value()) << rCase.strRequest;
        EXPECT_EQ(*reply, rCase.strReply) << rCase.strRequest;
    }
    EXPECT_EQ(CContentLibrarianGateway::LAST_RESORT_REPLY.size(), 57u);
    // The unwritable response must leave this log line, which shows the spaced reply came from the
    // failed serialization.
    EXPECT_TRUE(m_log.Has("Call spResponse->ToJSON(objResponse) failed"));

    // Texts that are not a JSON object: plain words, an array, an empty string, and a 16-byte
    // string whose NUL comes before the closing brace; the length argument keeps the NUL and the
    // brace, which a plain C string would cut off.
    for (const std::string& strNotJSON :
         std::vector<std::string> {"not json", "[1]", "", std::string("{\"type\":\"Test\"\0}", 16)})
    {
        const std::optional<std::string> reply = m_client.Ask(strNotJSON);
        ASSERT_TRUE(reply.has_value()) << strNotJSON;
        // rfind with position 0 acts as a starts-with check; only the prefix is pinned, because
        // the parser's own wording follows it.
        EXPECT_EQ(reply->rfind(R"({"type":"Error","message":"Invalid JSON request: )", 0), 0u) << *reply;
    }
    // After every malformed message the gateway must still be running, not merely have replied.
    EXPECT_TRUE(m_spGateway->IsRunning());
}

// Input a client should never send still leaves the gateway answering everyone else.
TEST_F(GatewayOnLibrarianPort, OddMessagesLeaveItServing)
{
    // The reply is the first part's answer alone; the trailing part must not change it or cost a
    // reply.
    const std::optional<std::string> multipart =
        m_client.AskParts({R"({"type":"Test","payload":"a"})", "trailing part"}, 30s);
    ASSERT_TRUE(multipart.has_value());
    EXPECT_EQ(*multipart, R"({"type":"Test","payload":"A"})");

    // A request over the size limit is dropped by the socket: no reply ever comes.
    LibrarianPortClient objOversized;
    // The payload alone is MAX_MESSAGE_BYTES long, so the whole message exceeds the limit by the
    // wrapper's length. It is sent from its own client so that m_client's socket is not affected.
    const std::string strOversized =
        R"({"type":"Test","payload":")" + std::string(CContentLibrarianGateway::MAX_MESSAGE_BYTES, 'a') + "\"}";
    EXPECT_FALSE(objOversized.Ask(strOversized, 1s).has_value());

    // The original client is still answered after the dropped oversized message.
    EXPECT_EQ(m_client.Ask(R"({"type":"Test","payload":"b"})"), R"({"type":"Test","payload":"B"})");
    EXPECT_TRUE(m_spGateway->IsRunning());
}

TEST_F(GatewayOnLibrarianPort, SecondGatewayFailsAtTheBindWhileTheFirstServes)
{
    // The SetUp gateway still holds the port, so this Create is expected to fail at the bind,
    // catch and log the exception, and return nullptr.
    EXPECT_EQ(CContentLibrarianGateway::Create(CContentLocator()), nullptr);
    EXPECT_TRUE(m_log.HasSubstring("Caught an exception: ")) << m_log.Dump();
    // The failed second gateway must not disturb the first one's serving.
    EXPECT_EQ(m_client.Ask(R"({"type":"Test","payload":"x"})"), R"({"type":"Test","payload":"X"})");
}

TEST_F(GatewayOnLibrarianPort, TimesOutOnlyAfterMoreThanTheIdleTimeSinceTheLastRequest)
{
    constexpr auto tdTimeOut = 300ms;
    m_spGateway->SetTimeOut(tdTimeOut);
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        // Each request starts the period again.
        const auto timeBeforeRequest = std::chrono::steady_clock::now();
        // The time is taken before the request, so an elapsed time of at least tdTimeOut shows
        // that the time-out did not fire before a full idle period had followed the request.
        ASSERT_TRUE(m_client.Ask(R"({"type":"KeepAlive"})").has_value());
        ASSERT_TRUE(WaitFor([&] { return m_spGateway->IsTimedOut(); }));
        EXPECT_GE(std::chrono::steady_clock::now() - timeBeforeRequest, tdTimeOut);
        EXPECT_FALSE(m_spGateway->IsRunning());
    }
}

TEST_F(GatewayOnLibrarianPort, NeverTimesOutBelowOneMillisecond)
{
    // Zero, just under a millisecond, and a negative value given as -5 s converted to
    // microseconds; each is expected to disable the time-out rather than fire it at once.
    for (const std::chrono::microseconds tdTimeOut : {0us, 999us, std::chrono::microseconds(-5s)})
    {
        m_spGateway->SetTimeOut(tdTimeOut);
        // Gives a time-out that acted on such a value time to latch before the check.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(m_spGateway->IsTimedOut()) << tdTimeOut.count();
        EXPECT_TRUE(m_spGateway->IsRunning());
    }
}

TEST_F(GatewayOnLibrarianPort, StopsOnTheLibrariansFatalError)
{
    // The fatal error is reported on the gateway's own librarian, and the test expects the gateway
    // to notice it and stop without any request arriving.
    ASSERT_TRUE(m_spGateway->GetLibrarian()->ReportFatalError("disk gone"));
    EXPECT_TRUE(WaitFor([&] { return !m_spGateway->IsRunning(); }));
    // Nothing answers any more.
    EXPECT_FALSE(m_client.Ask(R"({"type":"KeepAlive"})", 500ms).has_value());
}

// The request handling without the socket: a reply the sender refuses is followed by the
// last-resort reply, and a refused last-resort reply is reported to the listen thread.
TEST(GatewayRequestAnswer, FallsBackToTheLastResortReplyWhenASendFails)
{
    // No fixture: AnswerRequest is static and needs only a library scope, a librarian and a send
    // function, so no socket is opened.
    LibraryScope objLibrary;
    const std::shared_ptr<CContentLibrarian> spLibrarian = CContentLibrarian::Create(CContentLocator());
    ASSERT_NE(spLibrarian, nullptr);
    // Copied into a std::string so it can be compared with the recorded sends.
    const std::string strLastResort(CContentLibrarianGateway::LAST_RESORT_REPLY);
    struct Case
    {
        int nRefusedSends;
        bool bAnswered;
        std::vector<std::string> vecSent;
    };
    // nRefusedSends counts the leading sends the sender refuses. With 0 the reply goes out at
    // once; with 1 the refused reply is followed by the last-resort reply, which succeeds; with 2
    // both are refused, the result is false, and no third send is tried.
    const std::vector<Case> vecCases = {
        {0, true, {R"({"type":"Test","payload":"ABC"})"}},
        {1, true, {R"({"type":"Test","payload":"ABC"})", strLastResort}},
        {2, false, {R"({"type":"Test","payload":"ABC"})", strLastResort}},
    };
    for (const Case& rCase : vecCases)
    {
        LogCapture objLog;
        std::vector<std::string> vecSent;
        // Records every text before answering, so a refused send still shows in vecSent. With
        // nRefusedSends 1 the first call sees size 1 > 1, false, and the second sees size 2 > 1,
        // true.
        const auto fnSendReply = [&](std::string_view strReply)
        {
            vecSent.emplace_back(strReply);
            return static_cast<int>(vecSent.size()) > rCase.nRefusedSends;
        };
        EXPECT_EQ(CContentLibrarianGateway::AnswerRequest(spLibrarian.get(), R"({"type":"Test","payload":"abc"})",
                                                          fnSendReply),
                  rCase.bAnswered)
            << rCase.nRefusedSends;
        EXPECT_EQ(vecSent, rCase.vecSent) << rCase.nRefusedSends;
        // Each log line is checked both ways: present when its send was refused, absent otherwise.
        EXPECT_EQ(objLog.Has("Call SendResponse(spResponse) failed"), rCase.nRefusedSends >= 1) << objLog.Dump();
        EXPECT_EQ(objLog.Has("Call SendLastResortErrorResponse() failed"), rCase.nRefusedSends >= 2) << objLog.Dump();
    }
}

} // namespace
