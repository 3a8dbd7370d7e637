// The librarian client against a stand-in librarian on a test thread (scripted replies), with
// nothing listening, and against the real librarian program beside the test program. Not among
// the ThreadSanitizer tests: the client starts no thread of its own, and the sanitizer cannot see
// the messaging library hand message bytes from the caller to its I/O thread.

#include "quillmoor/protocol/CLibrarianUser.h"

#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianReq_AddSavePlayable.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeRepairProduct.h"
#include "quillmoor/protocol/CLibrarianReq_InstallLocalArchives.h"
#include "quillmoor/protocol/CLibrarianReq_PetitionForget.h"
#include "quillmoor/protocol/CLibrarianReq_PetitionStatus.h"
#include "quillmoor/protocol/CLibrarianReq_PlayCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_Quit.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfRepairProduct.h"
#include "quillmoor/protocol/CLibrarianReq_Test.h"
#include "quillmoor/protocol/CLibrarianRes_ChangePlanStatus.h"
#include "quillmoor/protocol/LibrarianRequestFixtures.h"
#include "quillmoor/protocol/LibraryScope.h"
#include "quillmoor/services/ToolkitTestFolders.h"
#include "support/LogCapture.h"
#include "support/SteppingClock.h"
#include "support/WaitFor.h"
#include "support/peers/PeerProcess.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Answers as the librarian's REP socket does, one reply per request, from a script; a request
// with no reply left in the script is left unanswered. Each request is recorded with the
// connection it came on (a ROUTER socket sees who asked).
class StandInLibrarian
{
public:
    // strConnection is the routing identity frame the ROUTER socket prefixes. Equal identities on
    // two requests mean they came over the same connection.
    struct Request
    {
        std::string strConnection;
        std::string strText;
    };

    // Binds to any free loopback port and reads the chosen port back from the endpoint, after its
    // last colon. The thread starts only once the socket is bound, so the client can connect as
    // soon as the constructor returns.
    StandInLibrarian()
    {
        m_socket.bind("tcp://127.0.0.1:*");
        const std::string strEndpoint = m_socket.get(zmq::sockopt::last_endpoint);
        m_nPort = std::stoi(strEndpoint.substr(strEndpoint.rfind(':') + 1));
        m_thread = std::thread([this] { Run(); });
    }
    // Run checks the stop flag after each poll of at most 10 ms, so the join waits for about one
    // poll.
    ~StandInLibrarian()
    {
        m_bStop = true;
        m_thread.join();
    }

    int Port() const { return m_nPort; }
    void Reply(const std::string& strReply) { ReplyInParts({strReply}); }
    // Replies are queued in order, and each incoming request takes the front one; a multi-part
    // entry goes out as one message in several frames.
    void ReplyInParts(const std::vector<std::string>& vecParts)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_dequeReplies.push_back(vecParts);
    }
    // Runs on the stand-in's thread just before each reply leaves.
    void BeforeEachReply(std::function<void()> fnBeforeReply)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_fnBeforeReply = std::move(fnBeforeReply);
    }
    // Returns a copy taken under the lock, so callers never read the vector while Run appends to
    // it.
    std::vector<Request> Requests() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecRequests;
    }

private:
    // Reads every frame of a message, then expects identity, empty delimiter and body. Messages
    // with fewer frames are dropped unrecorded. Each request is recorded before the script is
    // consulted, so even an unanswered request shows up in Requests.
    void Run()
    {
        while (!m_bStop)
        {
            zmq::pollitem_t item {m_socket.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, 10ms) == 0)
                continue;
            std::vector<zmq::message_t> vecParts;
            do
            {
                vecParts.emplace_back();
                static_cast<void>(m_socket.recv(vecParts.back(), zmq::recv_flags::none));
            } while (vecParts.back().more());
            // Connection, the empty delimiter, the request.
            if (vecParts.size() < 3)
                continue;
            std::vector<std::string> vecReply;
            std::function<void()> fnBeforeReply;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_vecRequests.push_back({vecParts[0].to_string(), vecParts[2].to_string()});
                // No scripted reply: the request stays unanswered, and the client waits until its
                // time-out.
                if (m_dequeReplies.empty())
                    continue;
                vecReply = m_dequeReplies.front();
                m_dequeReplies.pop_front();
                fnBeforeReply = m_fnBeforeReply;
            }
            // The hook runs after the lock is released, so it can touch test objects, or call back
            // into this class, without holding the mutex.
            if (fnBeforeReply)
                fnBeforeReply();
            // The identity frame routes the reply back to the connection that asked, followed by
            // the empty delimiter the REQ side expects.
            static_cast<void>(m_socket.send(vecParts[0], zmq::send_flags::sndmore));
            static_cast<void>(m_socket.send(zmq::message_t(), zmq::send_flags::sndmore));
            for (std::size_t i = 0; i < vecReply.size(); ++i)
                static_cast<void>(m_socket.send(zmq::buffer(vecReply[i]), i + 1 < vecReply.size()
                                                                              ? zmq::send_flags::sndmore
                                                                              : zmq::send_flags::none));
        }
    }

    // The context is declared before the socket, so it is built first and destroyed last.
    zmq::context_t m_context {1};
    zmq::socket_t m_socket {m_context, zmq::socket_type::router};
    int m_nPort = 0;
    // Atomic because the destructor writes it while Run reads it on the other thread.
    std::atomic<bool> m_bStop {false};
    mutable std::mutex m_mutex;
    std::deque<std::vector<std::string>> m_dequeReplies;
    std::function<void()> m_fnBeforeReply;
    std::vector<Request> m_vecRequests;
    std::thread m_thread;
};

// The text a request travels as.
std::string RequestText(const std::shared_ptr<CLibrarianRequest>& spRequest)
{
    CJSONObject objRequest;
    EXPECT_TRUE(spRequest->ToJSON(objRequest));
    std::string strText;
    CJSONWriter::Write(objRequest, strText);
    return strText;
}

std::string StatusReplyText(const CChangePlanStatus& objStatus)
{
    CJSONObject objReply;
    EXPECT_TRUE(CLibrarianRes_ChangePlanStatus(objStatus).ToJSON(objReply));
    std::string strText;
    CJSONWriter::Write(objReply, strText);
    return strText;
}

std::shared_ptr<CLibrarianRequest> TestRequest()
{
    return std::make_shared<CLibrarianReq_Test>(CKRString("hi"));
}

// The reply a librarian gives to TestRequest: its payload "hi" upper-cased.
const char TEST_REPLY[] = R"({"type":"Test","payload":"HI"})";

// Counts log lines whose whole text equals strText; substrings do not count.
std::size_t CountLines(const LogCapture& rCapture, const std::string& strText)
{
    const auto vecTexts = rCapture.Texts();
    return static_cast<std::size_t>(std::count(vecTexts.begin(), vecTexts.end(), strText));
}

class CLibrarianUserTest : public testing::Test
{
protected:
    LibraryScope m_library;
    StandInLibrarian m_librarian;
    std::shared_ptr<CLibrarianUser> m_spUser = CLibrarianUser::Create(10s, m_librarian.Port());
    LogCapture m_capture;
};

} // namespace

// Each client operation must send exactly the expected request text, take the scripted reply and
// fill its out-parameters. All requests must travel on one connection, and no line at error level
// may be logged.
TEST_F(CLibrarianUserTest, EachOperationSendsItsRequestAndTakesItsReply)
{
    ASSERT_NE(nullptr, m_spUser);
    std::int32_t nToken = -1;
    CChangePlanStatus objStatus;
    bool bQuitting = false;
    CChangeCost objCost;
    // 5,000,000,000 does not fit in 32 bits, so the check below shows the byte count survives the
    // trip whole.
    objCost.m_uBytesToDownload = 5000000000ull;
    const CChangePlanStatus objSentStatus(CHANGE_STATE_READY_TO_START, objCost);
    // The expected token is captured by value and nToken by reference, so the check reads the
    // value the call left behind.
    const auto Token = [&](std::int32_t nExpected) { return [&, nExpected] { EXPECT_EQ(nExpected, nToken); }; };
    struct Case
    {
        std::function<bool()> fnCall;
        std::shared_ptr<CLibrarianRequest> spExpectedRequest;
        std::string strReply;
        std::function<void()> fnCheck;
    };
    const Case aCases[] = {
        {[&] { return m_spUser->PetitionStatusOfInstallCWProductRef(&nToken, SampleRef(), SampleConnect()); },
         CLibrarianReq_StatusOfInstallCWProductRef::Create(SampleRef(), SampleConnect()),
         R"({"type":"Petition","token":11})", Token(11)},
        {[&] { return m_spUser->PetitionAuthorizeInstallCWProductRef(&nToken, SampleRef(), SampleConnect(), true); },
         CLibrarianReq_AuthorizeInstallCWProductRef::Create(SampleRef(), SampleConnect(), true),
         R"({"type":"Petition","token":12})", Token(12)},
        {[&] { return m_spUser->PetitionStatusOfRepairProduct(&nToken, CKRString("Game"), SampleConnect()); },
         CLibrarianReq_StatusOfRepairProduct::Create(CKRString("Game"), SampleConnect()),
         R"({"type":"Petition","token":13})", Token(13)},
        {[&] { return m_spUser->PetitionAuthorizeRepairProduct(&nToken, CKRString("Game"), SampleConnect()); },
         CLibrarianReq_AuthorizeRepairProduct::Create(CKRString("Game"), SampleConnect()),
         R"({"type":"Petition","token":14})", Token(14)},
        {[&] { return m_spUser->PetitionPlayCWProductRef(&nToken, SampleRef(), SampleConnect()); },
         CLibrarianReq_PlayCWProductRef::Create(SampleRef(), SampleConnect()), R"({"type":"Petition","token":15})",
         Token(15)},
        {[&] { return m_spUser->PetitionAddSavePlayable(&nToken, SampleSave()); },
         CLibrarianReq_AddSavePlayable::Create(SampleSave()), R"({"type":"Petition","token":16})", Token(16)},
        {[&] { return m_spUser->PetitionAuthorizeInstallLocalArchives(&nToken, CKRString("/archives"), true); },
         CLibrarianReq_InstallLocalArchives::Create(CKRString("/archives"), true), R"({"type":"Petition","token":17})",
         Token(17)},
        {[&] { return m_spUser->RequestPetitionStatus(17, &objStatus); }, CLibrarianReq_PetitionStatus::Create(17),
         StatusReplyText(objSentStatus),
         [&] {
             EXPECT_EQ(CHANGE_STATE_READY_TO_START, objStatus.GetState());
             EXPECT_EQ(5000000000ull, objStatus.GetCost().m_uBytesToDownload);
         }},
        {[&] { return m_spUser->RequestPetitionForget(17); }, CLibrarianReq_PetitionForget::Create(17),
         R"({"type":"OK"})", [] {}},
        {[&] { return m_spUser->RequestQuit(&bQuitting); }, CLibrarianReq_Quit::Create(), R"({"type":"OK"})",
         [&] { EXPECT_TRUE(bQuitting); }},
        {[&] { return m_spUser->RequestQuit(&bQuitting); }, CLibrarianReq_Quit::Create(), R"({"type":"No"})",
         [&] { EXPECT_FALSE(bQuitting); }},
        // Without a place for the answer the request still goes and its reply counts.
        {[&] { return m_spUser->RequestQuit(nullptr); }, CLibrarianReq_Quit::Create(), R"({"type":"No"})", [] {}},
        {[&] { return m_spUser->MakeRequest(TestRequest()); }, TestRequest(), TEST_REPLY, [] {}},
    };
    // The reply is queued before the call because the call blocks until an answer arrives or the
    // time-out passes.
    for (const Case& rCase : aCases)
    {
        const std::string strExpected = RequestText(rCase.spExpectedRequest);
        SCOPED_TRACE(strExpected);
        m_librarian.Reply(rCase.strReply);
        EXPECT_TRUE(rCase.fnCall()) << m_capture.Dump();
        ASSERT_FALSE(m_librarian.Requests().empty());
        EXPECT_EQ(strExpected, m_librarian.Requests().back().strText);
        rCase.fnCheck();
    }
    // One connection carried them all.
    const auto vecRequests = m_librarian.Requests();
    // The count equals the number of cases, so each operation sent exactly one request.
    EXPECT_EQ(std::size(aCases), vecRequests.size());
    EXPECT_TRUE(std::all_of(vecRequests.begin(), vecRequests.end(),
                            [&](const auto& r) { return r.strConnection == vecRequests[0].strConnection; }));
    const auto vecLines = m_capture.Lines();
    EXPECT_TRUE(std::none_of(vecLines.begin(), vecLines.end(), [](const auto& r) { return r.nLevel <= LVL_ERROR; }))
        << m_capture.Dump();
}

// An Error reply fails a petition, leaves the token at 99 and logs three lines: the error itself,
// the failed MakeRequest, and the failed MakePetitionRequest quoting the request it built.
TEST_F(CLibrarianUserTest, AnErrorReplyFailsAPetitionAndFillsTheErrorTextWhenOneIsGiven)
{
    ASSERT_NE(nullptr, m_spUser);
    std::int32_t nToken = 99;
    m_librarian.Reply(R"({"type":"Error","message":"No room left."})");
    EXPECT_FALSE(m_spUser->PetitionStatusOfInstallCWProductRef(&nToken, SampleRef(), SampleConnect()));
    EXPECT_EQ(99, nToken);
    EXPECT_EQ((std::vector<std::string> {"Received error response: No room left.", "Call MakeRequest(spRequest) failed",
                                         "Call MakePetitionRequest(pnPetitionToken, "
                                         "CLibrarianReq_StatusOfInstallCWProductRef::Create(rProductRef, "
                                         "rCWConnectData)) failed"}),
              m_capture.Texts());
    m_capture.Clear();

    m_librarian.Reply(R"({"type":"Error","message":"Busy."})");
    CKRString strError;
    // When a place for the error text is passed, an Error reply counts as an answer: the call
    // returns true, fills the text and logs nothing about it.
    EXPECT_TRUE(m_spUser->MakeRequest(TestRequest(), &strError));
    EXPECT_EQ("Busy.", strError.ToStdString());
    EXPECT_FALSE(m_capture.HasSubstring("Received error response")) << m_capture.Dump();

    // Each petition names its own request in its failure.
    m_librarian.Reply(R"({"type":"Error","message":"No."})");
    EXPECT_FALSE(m_spUser->PetitionAuthorizeInstallLocalArchives(&nToken, CKRString("/a"), false));
    EXPECT_TRUE(m_capture.Has("Call MakePetitionRequest(pnPetitionToken, "
                              "CLibrarianReq_InstallLocalArchives::Create(rStrArchivesDir,bForceWipeContent)) failed"))
        << m_capture.Dump();
    // Missing out pointers are refused before anything is sent.
    m_capture.Clear();
    // Null out-pointers and a null request are refused before anything is sent. A null request
    // passed to MakePetitionRequest is reported as a failed creation.
    EXPECT_FALSE(m_spUser->RequestPetitionStatus(1, nullptr));
    EXPECT_FALSE(m_spUser->MakePetitionRequest(nullptr, CLibrarianReq_PlayCWProductRef::Create(SampleRef(), SampleConnect())));
    EXPECT_FALSE(m_spUser->MakePetitionRequest(&nToken, nullptr));
    EXPECT_FALSE(m_spUser->MakeRequest(nullptr));
    EXPECT_EQ((std::vector<std::string> {"Handed in NULL pStatus", "Handed in NULL pnPetitionToken",
                                         "Creation of spRequest failed", "Handed in NULL spRequest"}),
              m_capture.Texts());
    EXPECT_EQ(3u, m_librarian.Requests().size());
}

// Each bad reply fails its request and logs the given lines. The next request must then go
// through: after unparsable text on a new connection, otherwise on the same one. A Petition reply
// to a Test request fails in HandleResponse. A multi-part reply is read by its first part.
TEST_F(CLibrarianUserTest, BadRepliesFailTheRequestAndTheNextOneGoesThrough)
{
    ASSERT_NE(nullptr, m_spUser);
    struct Case
    {
        std::vector<std::string> vecReply;
        bool bResult;
        std::vector<std::string> vecLinesStartingWith;
        bool bNewConnectionAfter;
    };
    const Case aCases[] = {
        {{"this is not JSON"}, false, {"Error parsing response: ", "Call ReceiveResponse(objResponse) failed"}, true},
        {{R"({"type":"NoSuchReply"})"}, false, {"Creation of spResponse failed"}, false},
        {{R"({"type":"Error"})"}, false, {"Creation of spResponse failed"}, false},
        {{R"({"type":"Petition","token":3})"}, false, {"Call spRequest->HandleResponse(spResponse) failed"}, false},
        // A reply in several parts is taken by its first; the rest is read off, so the socket
        // can send again.
        {{TEST_REPLY, "more"}, true, {}, false},
    };
    for (const Case& rCase : aCases)
    {
        // The trace shows at most the first 40 characters of the reply.
        SCOPED_TRACE(rCase.vecReply[0].substr(0, 40));
        m_capture.Clear();
        m_librarian.ReplyInParts(rCase.vecReply);
        EXPECT_EQ(rCase.bResult, m_spUser->MakeRequest(TestRequest()));
        for (const std::string& strStart : rCase.vecLinesStartingWith)
            EXPECT_TRUE(m_capture.HasSubstring(strStart)) << m_capture.Dump();
        // The follow-up request proves the client recovered from the bad reply.
        m_librarian.Reply(TEST_REPLY);
        EXPECT_TRUE(m_spUser->MakeRequest(TestRequest())) << m_capture.Dump();
        const auto vecRequests = m_librarian.Requests();
        ASSERT_GE(vecRequests.size(), 2u);
        // Compares the identities of the last two requests: the bad one and the follow-up.
        EXPECT_EQ(rCase.bNewConnectionAfter,
                  vecRequests[vecRequests.size() - 1].strConnection != vecRequests[vecRequests.size() - 2].strConnection);
    }
}

TEST_F(CLibrarianUserTest, AReplyLongerThanTheReaderTakesNeverReachesItAndTheNextRequestGoesOnANewConnection)
{
    // A short time-out: the refused reply leaves the request unanswered.
    const std::shared_ptr<CLibrarianUser> spUser = CLibrarianUser::Create(2s, m_librarian.Port());
    ASSERT_NE(nullptr, spUser);
    // 2 << 20 is 2,097,152 payload bytes. The client never sees this reply, so it waits out its
    // 2-second time-out and logs no parse error.
    m_librarian.Reply(R"({"type":"Test","payload":")" + std::string(2 << 20, 'x') + R"("})");
    EXPECT_FALSE(spUser->MakeRequest(TestRequest()));
    EXPECT_TRUE(m_capture.Has("Timed out waiting for response.")) << m_capture.Dump();
    EXPECT_FALSE(m_capture.HasSubstring("Error parsing response")) << m_capture.Dump();

    m_librarian.Reply(TEST_REPLY);
    EXPECT_TRUE(spUser->MakeRequest(TestRequest())) << m_capture.Dump();
    const auto vecRequests = m_librarian.Requests();
    ASSERT_EQ(2u, vecRequests.size());
    // The request after the time-out arrives on a new connection.
    EXPECT_NE(vecRequests[0].strConnection, vecRequests[1].strConnection);
}

// A request is sent only when the librarian's reader takes it: one byte longer fails at once,
// unsent, without the wait for a reply or a librarian launch. A request answered after it shows
// that nothing else arrived before it.
TEST_F(CLibrarianUserTest, ARequestLongerThanTheLibrarianTakesIsRefusedUnsent)
{
    ASSERT_NE(nullptr, m_spUser);
    // The length of a Test request with an empty payload. Padding the payload with nLength - nBase
    // x's makes the whole text exactly nLength bytes, since x needs no escaping.
    const std::size_t nBase = RequestText(std::make_shared<CLibrarianReq_Test>(CKRString())).size();
    struct Case
    {
        std::size_t nLength;
        bool bSent;
    };
    // The limit itself is sent; one byte over it, and 4 << 20 bytes, are refused with no wait.
    const Case aCases[] = {{JSON_MAX_REQUEST_BYTES, true}, {JSON_MAX_REQUEST_BYTES + 1, false}, {4 << 20, false}};
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.nLength);
        m_capture.Clear();
        const auto spRequest =
            std::make_shared<CLibrarianReq_Test>(CKRString(std::string(rCase.nLength - nBase, 'x')));
        const std::string strText = RequestText(spRequest);
        ASSERT_EQ(strText.size(), rCase.nLength);
        const std::size_t nBefore = m_librarian.Requests().size();
        // A reply is queued only for the case that gets sent. A queued reply for a refused request
        // would be left to answer the follow-up.
        if (rCase.bSent)
            m_librarian.Reply(TEST_REPLY);
        EXPECT_EQ(m_spUser->MakeRequest(spRequest), rCase.bSent) << m_capture.Dump();
        const std::string strRefused = "Request of " + std::to_string(rCase.nLength) +
                                       " bytes is over the librarian's limit of 1048576 bytes; not sent";
        // A refused request logs exactly one refusal line, and a sent one logs none.
        EXPECT_EQ(CountLines(m_capture, strRefused), rCase.bSent ? 0u : 1u) << m_capture.Dump();
        EXPECT_FALSE(m_capture.Has("Launching content librarian.")) << m_capture.Dump();
        EXPECT_FALSE(m_capture.Has("Timed out waiting for response.")) << m_capture.Dump();

        m_librarian.Reply(TEST_REPLY);
        EXPECT_TRUE(m_spUser->MakeRequest(TestRequest())) << m_capture.Dump();
        const auto vecRequests = m_librarian.Requests();
        std::vector<std::string> vecTexts;
        for (std::size_t i = nBefore; i < vecRequests.size(); ++i)
            vecTexts.push_back(vecRequests[i].strText);
        std::vector<std::string> vecExpected;
        if (rCase.bSent)
            vecExpected.push_back(strText);
        vecExpected.push_back(RequestText(TestRequest()));
        EXPECT_EQ(vecTexts, vecExpected);
    }
}

TEST_F(CLibrarianUserTest, ResponseTimeIsLoggedAtDebugLevelWithAFractionOnlyWhenThereIsOne)
{
    ASSERT_NE(nullptr, m_spUser);
    SteppingClock objClock;
    m_librarian.Reply(TEST_REPLY);
    ASSERT_TRUE(m_spUser->MakeRequest(TestRequest()));
    EXPECT_FALSE(m_capture.HasSubstring("Response Time")) << m_capture.Dump();

    // Raises the channel to debug level for the rest of this scope.
    ChannelLevel level(QUILLMOOR, LVL_DEBUG);
    struct Case
    {
        std::chrono::microseconds tdReplyAfter;
        const char* szText;
    };
    for (const Case& rCase : {Case {0us, "Response Time: 00:00:00"}, Case {250001us, "Response Time: 00:00:00.250001"},
                              Case {900000us, "Response Time: 00:00:00.900000"}})
    {
        m_capture.Clear();
        m_librarian.BeforeEachReply([&objClock, rCase] { objClock.Advance(rCase.tdReplyAfter); });
        m_librarian.Reply(TEST_REPLY);
        ASSERT_TRUE(m_spUser->MakeRequest(TestRequest()));
        const CapturedLogLine* pLine = m_capture.Find(rCase.szText);
        ASSERT_NE(nullptr, pLine) << m_capture.Dump();
        EXPECT_EQ(LVL_DEBUG, pLine->nLevel);
        EXPECT_EQ("Quillmoor", pLine->strChannel);
        EXPECT_EQ("CLibrarianUser::MakeRequest", pLine->strFunction);
    }
    // The hook captures objClock by reference; clearing it keeps any later reply from reaching the
    // clock after this test's locals are gone.
    m_librarian.BeforeEachReply(nullptr);
}

namespace {

// Nothing listens at the client's port and no librarian program is there to be started.
class CLibrarianUserTimetableTest : public ToolkitTestFolders
{
protected:
    LibraryScope m_library;
    LogCapture m_capture;
};

} // namespace

// With nothing listening and no program to start, each request tries one launch, logs its failure
// and times out. The 3-second floor is the one second before the launch plus the 2-second window;
// the 60-second ceiling only catches a hang. The counts equal nRequest, so the second request
// launches again.
TEST_F(CLibrarianUserTimetableTest, WithNoLibrarianOneLaunchIsTriedAndTheDoublingWindowsRunOut)
{
    // A 2-second time-out: launch after the first second, one 2-second window (equal to the
    // time-out, so it does not end the wait), then the next doubling passes it.
    const std::shared_ptr<CLibrarianUser> spUser = CLibrarianUser::Create(2s, PeerProcess::FreePort());
    ASSERT_NE(nullptr, spUser);
    for (std::size_t nRequest = 1; nRequest <= 2; ++nRequest)
    {
        const auto tStart = std::chrono::steady_clock::now();
        EXPECT_FALSE(spUser->MakeRequest(TestRequest()));
        const auto tdElapsed = std::chrono::steady_clock::now() - tStart;
        EXPECT_GE(tdElapsed, 3s);
        EXPECT_LT(tdElapsed, 60s);
        // Each request launches once.
        EXPECT_EQ(nRequest, CountLines(m_capture, "Launching content librarian.")) << m_capture.Dump();
        EXPECT_EQ(nRequest, CountLines(m_capture, "Call CQuillmoorToolkit::LaunchContentLibrarian() failed"));
        EXPECT_EQ(nRequest, CountLines(m_capture, "Timed out waiting for response."));
        EXPECT_EQ(nRequest, CountLines(m_capture, "Call ReceiveResponse(objResponse) failed"));
    }
    // The first launch is logged before the first time-out.
    const auto vecTexts = m_capture.Texts();
    const auto itLaunch = std::find(vecTexts.begin(), vecTexts.end(), "Launching content librarian.");
    const auto itTimedOut = std::find(vecTexts.begin(), vecTexts.end(), "Timed out waiting for response.");
    EXPECT_LT(itLaunch, itTimedOut);
    const CapturedLogLine* pLine = m_capture.Find("Launching content librarian.");
    EXPECT_EQ(LVL_INFO, pLine->nLevel);
    EXPECT_EQ(LVL_ERROR, m_capture.Find("Timed out waiting for response.")->nLevel);
    // The last request is still undelivered in the closed socket: dropping the client must not
    // wait for a librarian that never comes.
}

namespace {

// The librarian program beside the test program, on its own port; the suite takes the port
// in turns with the other tests that bind it.
class CLibrarianUserOnLibrarianPort : public ToolkitTestFolders
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the program folder exists before the link is made in it.
        ToolkitTestFolders::SetUp();
        // Links the librarian program into the program folder under the name the client launches.
        std::filesystem::create_symlink(QM_CONTENT_LIBRARIAN_PROGRAM, m_pathProgram / "quillmoor_content_librarian");
    }

    // True when nothing holds the librarian's port any more.
    static bool IsPortFree()
    {
        // Binds a loopback TCP socket on LIBRARIAN_PORT. SO_REUSEADDR keeps a closed connection's
        // leftovers from counting as taken. A successful bind means the port is free, and the
        // socket is closed either way. If socket() fails, bind fails too, and the port is reported
        // as held.
        const int nFd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int nOn = 1;
        ::setsockopt(nFd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(CLibrarianUser::LIBRARIAN_PORT);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bFree = ::bind(nFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(nFd);
        return bFree;
    }

    LibraryScope m_library;
    LogCapture m_capture;
};

} // namespace

// Against the real program: the first request waits at least a second, launches the librarian once
// and is answered. Later requests are answered without a launch, and an OK to Quit is followed by
// the port coming free.
TEST_F(CLibrarianUserOnLibrarianPort, TheLibrarianIsStartedForAQueuedRequestAndThenAnswersWithoutALaunch)
{
    ASSERT_TRUE(IsPortFree()) << "a librarian is already running";
    // Generous: the program may take a while to come up on a loaded machine.
    const std::shared_ptr<CLibrarianUser> spUser = CLibrarianUser::Create(32s);
    ASSERT_NE(nullptr, spUser);
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(spUser->MakeRequest(TestRequest())) << m_capture.Dump();
    // Nothing is started before the request has waited a second.
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, 1s);
    EXPECT_EQ(1u, CountLines(m_capture, "Launching content librarian."));
    EXPECT_TRUE(m_capture.Has("Launching librarian '" + (m_pathProgram / "quillmoor_content_librarian").string() + "'"))
        << m_capture.Dump();

    m_capture.Clear();
    EXPECT_TRUE(spUser->MakeRequest(TestRequest()));
    bool bQuitting = false;
    EXPECT_TRUE(spUser->RequestQuit(&bQuitting));
    EXPECT_TRUE(bQuitting);
    EXPECT_FALSE(m_capture.HasSubstring("Launching")) << m_capture.Dump();
    // Polls until the port is free, which shows the librarian process actually exited after its
    // OK.
    EXPECT_TRUE(WaitFor(IsPortFree)) << "the librarian did not quit";
}
