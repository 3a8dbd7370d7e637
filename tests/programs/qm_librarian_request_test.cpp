// The request tool run as a program against a scripted librarian: a REP socket on the
// librarian's port that records every request and answers from the test's script.

#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianRequestType.h"
#include "quillmoor/protocol/CLibrarianRes_ChangePlanStatus.h"
#include "quillmoor/protocol/CQuillmoorLib.h"
#include "support/SignalStormPreload.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/PeerProcess.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Declared here so posix_spawn in RunTool can hand this process's own environment to the tool.
extern char** environ;

namespace {

using Responder = std::function<std::optional<std::string>(const std::string& strRequest)>;

// Answers each request with what the responder gives; nothing at all for an empty answer.
class ScriptedLibrarian
{
public:
    // The socket is built from m_context, so m_context must stay declared before m_socket; the
    // port is bound before the serving thread starts, so a tool started after construction always
    // finds the librarian listening.
    ScriptedLibrarian(int nPort, Responder responder) : m_socket(m_context, zmq::socket_type::rep), m_responder(responder)
    {
        // With linger 0, closing the socket drops any reply still unsent instead of waiting for a
        // peer that may already have exited.
        m_socket.set(zmq::sockopt::linger, 0);
        m_socket.bind("tcp://127.0.0.1:" + std::to_string(nPort));
        // From here on only the Serve thread touches m_socket.
        m_thread = std::thread([this] { Serve(); });
    }
    // Serve checks m_bStop at least every 20 ms, so the join returns soon; the socket then closes
    // before the context, which the reverse member order gives.
    ~ScriptedLibrarian()
    {
        m_bStop = true;
        m_thread.join();
    }
    // Returns a copy taken under the lock, so a test can read while Serve is still appending.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecRequests;
    }

private:
    // Each request is recorded before the responder runs, so Requests also lists requests left
    // unanswered; the responder runs on this thread, so a responder that waits holds back the
    // reply.
    void Serve()
    {
        while (!m_bStop)
        {
            zmq::pollitem_t item = {m_socket.handle(), 0, ZMQ_POLLIN, 0};
            // A zero count means the 20 ms passed with nothing to read, so the loop goes round to
            // check m_bStop again.
            if (zmq::poll(&item, 1, std::chrono::milliseconds(20)) == 0)
                continue;
            zmq::message_t request;
            // An empty result means nothing could be read after all; the loop simply polls again.
            if (!m_socket.recv(request, zmq::recv_flags::none))
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_vecRequests.push_back(request.to_string());
            }
            // An empty optional sends nothing, which the tool sees as silence (the "no reply"
            // case, exit 1).
            if (std::optional<std::string> reply = m_responder(request.to_string()))
                m_socket.send(zmq::buffer(*reply), zmq::send_flags::none);
        }
    }

    zmq::context_t m_context;
    zmq::socket_t m_socket;
    Responder m_responder;
    // Atomic because the destructor writes it on the test's thread while Serve reads it on its
    // own.
    std::atomic<bool> m_bStop {false};
    // Guards m_vecRequests between Serve and Requests.
    std::mutex m_mutex;
    std::vector<std::string> m_vecRequests;
    std::thread m_thread;
};

// nExit stays -1 when the tool could not be spawned.
struct ToolRun
{
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// Takes the arguments by value so their data() pointers are writable char* for argv; those
// pointers stay valid because vecArgs lives until the function returns.
ToolRun RunTool(const TempDir& dir, std::vector<std::string> vecArgs)
{
    // argv[0] is the tool's path from the build, and posix_spawn uses it as a path without
    // searching PATH.
    vecArgs.insert(vecArgs.begin(), QM_LIBRARIAN_REQUEST_PROGRAM);
    const std::filesystem::path pathOut = dir / "out.txt";
    const std::filesystem::path pathErr = dir / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC gives each run fresh output files in the same folder, so a case never reads the
    // previous case's text.
    posix_spawn_file_actions_addopen(&actions, 1, pathOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, pathErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> vecArgv;
    for (std::string& strArg : vecArgs)
        vecArgv.push_back(strArg.data());
    vecArgv.push_back(nullptr);
    ToolRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, vecArgv[0], &actions, nullptr, vecArgv.data(), environ) == 0)
    {
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        // A tool killed by a signal reports 128 plus its number, as a shell does: killed by signal
        // 9 gives 137.
        run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Both files are read even when the spawn failed, giving empty or earlier text.
    run.strOut = TempDir::ReadFile(pathOut);
    run.strErr = TempDir::ReadFile(pathErr);
    return run;
}

std::string ToText(const CJSONObject& rObject)
{
    std::string strText;
    CJSONWriter::Write(rObject, strText);
    return strText;
}

// Returns whatever object CJSONReader::Read filled from the text.
CJSONObject Parse(const std::string& strText)
{
    CJSONObject objRequest;
    CJSONReader::Read(strText, objRequest);
    return objRequest;
}

// "Type" or "Type token" of a recorded request.
std::string Summary(const std::string& strRequest)
{
    const CJSONObject objRequest = Parse(strRequest);
    CKRString strType;
    JSON_GetPropValue(objRequest, "type", strType, nullptr);
    std::int32_t nToken = 0;
    // The token is appended only when present and readable as a 32-bit integer:
    // {"type":"PetitionStatus","token":7} gives "PetitionStatus 7", while a request without a
    // token gives just its type.
    if (objRequest.Has("token") && JSON_GetPropValue(objRequest, "token", nToken, nullptr))
        return strType.ToStdString() + " " + std::to_string(nToken);
    return strType.ToStdString();
}

std::string StatusReply(ChangeState eState, std::uint64_t uDownloaded, std::uint64_t uInstalled)
{
    CChangeCost cost;
    // UNKNOWN and ERROR carry no cost, so their totals print as 0; every other state has totals
    // 1000 and 4000, e.g. IN_PROGRESS with 500 and 2000 prints "downloaded 500 / 1000 installed
    // 2000 / 4000".
    if (eState != CHANGE_STATE_UNKNOWN && eState != CHANGE_STATE_ERROR)
    {
        cost.m_uBytesToDownload = 1000;
        cost.m_uBytesToInstall = 4000;
    }
    CChangePlanStatus objStatus(eState, cost);
    objStatus.GetProgress().m_uBytesDownloaded = uDownloaded;
    objStatus.GetProgress().m_uBytesInstalled = uInstalled;
    CJSONObject objReply;
    CLibrarianRes_ChangePlanStatus(objStatus).ToJSON(objReply);
    return ToText(objReply);
}

// The library scope lets Summary and the petition checks build messages from the registries; the
// temporary folder holds each run's output files.
class RequestToolOnLibrarianPort : public ::testing::Test
{
protected:
    CQuillmoorLib::Scope m_library;
    TempDir m_dir;
};

struct SendCase
{
    const char* szName;
    std::vector<std::string> vecOptions; // before "send"; "PORT" stands for a free port
    // An empty reply keeps the librarian silent.
    std::optional<std::string> reply;
    int nExit;
    std::string strOut;
    std::string strErr;
};

TEST_F(RequestToolOnLibrarianPort, SendsOneTextAndPrintsTheReplyOrFailsOnSilence)
{
    const std::string strRequest = "{\"type\":\"Test\",\"payload\":\"abc\"}";
    const std::string strReply = "{\"type\":\"Test\",\"payload\":\"ABC\"}";
    const SendCase aCases[] = {
        {"default port", {}, strReply, 0, strReply + "\n", ""},
        {"other port", {"--port", "PORT"}, strReply, 0, strReply + "\n", ""},
        {"no reply", {"--timeout-ms", "300"}, std::nullopt, 1, "",
         "No reply from tcp://127.0.0.1:11112 within 300 ms\n"},
    };
    for (const SendCase& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szName);
        // 11112 matches the tool's default port, which the default and "no reply" cases rely on.
        int nPort = 11112;
        std::vector<std::string> vecArgs;
        for (const std::string& strOption : rCase.vecOptions)
        {
            if (strOption == "PORT")
                nPort = PeerProcess::FreePort();
            // "PORT" becomes the same free port the librarian binds, so the tool only reaches it
            // through --port.
            vecArgs.push_back(strOption == "PORT" ? std::to_string(nPort) : strOption);
        }
        vecArgs.insert(vecArgs.end(), {"send", strRequest});
        // A new librarian each case; its destructor at the end of the iteration frees the port for
        // the next case.
        ScriptedLibrarian librarian(nPort, [&](const std::string&) { return rCase.reply; });
        const ToolRun run = RunTool(m_dir, vecArgs);
        EXPECT_EQ(rCase.nExit, run.nExit) << run.strErr;
        EXPECT_EQ(rCase.strOut, run.strOut);
        EXPECT_EQ(rCase.strErr, run.strErr);
        // Exactly one request even when silent: the tool sends once and does not retry.
        EXPECT_EQ(std::vector<std::string> {strRequest}, librarian.Requests());
    }
}

// A host may have closed its standard streams: /dev/null takes their place, and the request is
// answered. The librarian holds its reply until it has seen the tool's streams.
TEST_F(RequestToolOnLibrarianPort, StartedWithItsStandardStreamsClosedItHasItsRequestAnswered)
{
    const std::string strRequest = "{\"type\":\"Test\",\"payload\":\"abc\"}";
    std::atomic<pid_t> pidTool {-1};
    std::vector<std::string> vecStreams;
    std::vector<std::string> vecRequests;
    {
        ScriptedLibrarian librarian(11112, [&](const std::string&) {
            // The responder blocks the serving thread until the tool's pid is known, so the
            // streams are read while the tool still waits for its reply.
            WaitFor([&] { return pidTool.load() > 0; });
            vecStreams = PeerProcess::StandardStreams(pidTool.load());
            return std::optional<std::string>("{\"type\":\"Test\",\"payload\":\"ABC\"}");
        });
        PeerProcess tool;
        tool.CloseStandardStreams();
        ASSERT_TRUE(tool.Start({QM_LIBRARIAN_REQUEST_PROGRAM, "send", strRequest}, m_dir / "tool.log"));
        pidTool.store(tool.Pid());
        EXPECT_EQ(0, tool.WaitForExit(60));
        // Read inside the block, before the librarian's destructor stops it.
        vecRequests = librarian.Requests();
    }
    // The tool's three standard streams, each replaced by /dev/null.
    EXPECT_EQ(std::vector<std::string>(3, "/dev/null"), vecStreams);
    EXPECT_EQ(std::vector<std::string> {strRequest}, vecRequests);
}

TEST_F(RequestToolOnLibrarianPort, RefusesWrongUsageWithoutSendingAnything)
{
    // Each case fails the tool's own checks: no command, wrong word count, --port 0 outside 1 to
    // 65535, an unknown option, follow without a reference, without --cw-host, a product without
    // its hash, and a non-numeric port.
    const std::vector<std::vector<std::string>> aCases = {
        {},
        {"send"},
        {"send", "{}", "{}"},
        {"--port", "0", "send", "{}"},
        {"--bogus", "send", "{}"},
        {"follow", "--cw-host", "127.0.0.1", "--cw-port", "80"},
        {"follow", "--pointer", "demo", "--cw-port", "80"},
        {"follow", "--product", "p", "--cw-host", "h", "--cw-port", "80"},
        {"follow", "--pointer", "demo", "--cw-host", "h", "--cw-port", "x"},
    };
    // Answers OK if asked, but the check below expects it never is, since the tool exits with 2
    // before connecting.
    ScriptedLibrarian librarian(11112, [](const std::string&) { return std::string("{\"type\":\"OK\"}"); });
    for (const std::vector<std::string>& rArgs : aCases)
    {
        const ToolRun run = RunTool(m_dir, rArgs);
        EXPECT_EQ(2, run.nExit) << testing::PrintToString(rArgs);
        EXPECT_EQ("", run.strOut);
    }
    EXPECT_TRUE(librarian.Requests().empty());
}

struct FollowCase
{
    const char* szName;
    std::vector<std::string> vecReference;
    CCWProductRef objExpectedRef;
    bool bAuthorize;
    bool bRefusePetition;
    // The refused case has none and is never asked for one.
    std::vector<std::string> vecStatuses; // replies to the status requests, in order
    int nExit;
    std::vector<std::string> vecRequests;
    // Each line must be found at or after the previous one's position in the output.
    std::vector<std::string> vecLinesPrinted; // in order, among others
};

TEST_F(RequestToolOnLibrarianPort, FollowsOnePetitionToItsEnd)
{
    const std::string strHash(64, 'c');
    const FollowCase aCases[] = {
        {"authorized install",
         {"--pointer", "demo"},
         CCWProductRef(CKRString("demo")),
         true,
         false,
         {StatusReply(CHANGE_STATE_UNKNOWN, 0, 0), StatusReply(CHANGE_STATE_READY_TO_START, 0, 0),
          StatusReply(CHANGE_STATE_IN_PROGRESS, 500, 2000), StatusReply(CHANGE_STATE_FINISHED, 1000, 4000)},
         0,
         {"StatusOfInstallCWProductRef", "PetitionStatus 7", "PetitionStatus 7", "AuthorizeInstallCWProductRef",
          "PetitionForget 7", "PetitionStatus 8", "PetitionStatus 8", "PetitionForget 8"},
         {"Status petition 7", "UNKNOWN downloaded 0 / 0 installed 0 / 0",
          "READY_TO_START downloaded 0 / 1000 installed 0 / 4000", "Authorize petition 8",
          "IN_PROGRESS downloaded 500 / 1000 installed 2000 / 4000",
          "FINISHED downloaded 1000 / 1000 installed 4000 / 4000", "Forgot petition 8"}},
        {"ready but not authorized",
         {"--product", "prod", "--playable-hash", strHash},
         CCWProductRef::CreatePlayableHash(CKRString("prod"), CKRString(strHash)),
         false,
         false,
         {StatusReply(CHANGE_STATE_UNKNOWN, 0, 0), StatusReply(CHANGE_STATE_READY_TO_START, 0, 0)},
         3,
         {"StatusOfInstallCWProductRef", "PetitionStatus 7", "PetitionStatus 7", "PetitionForget 7"},
         {"READY_TO_START downloaded 0 / 1000 installed 0 / 4000", "Ready to start; not authorized to install",
          "Forgot petition 7"}},
        {"plan error",
         {"--pointer", "demo"},
         CCWProductRef(CKRString("demo")),
         true,
         false,
         {StatusReply(CHANGE_STATE_ERROR, 0, 0)},
         1,
         {"StatusOfInstallCWProductRef", "PetitionStatus 7", "PetitionForget 7"},
         {"ERROR downloaded 0 / 0 installed 0 / 0", "Forgot petition 7"}},
        {"petition refused",
         {"--pointer", "demo"},
         CCWProductRef(CKRString("demo")),
         true,
         true,
         {},
         1,
         {"StatusOfInstallCWProductRef"},
         {"Status refused: no warehouse"}},
    };
    for (const FollowCase& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szName);
        std::size_t nStatus = 0;
        std::int32_t nNextToken = 7;
        // Status requests get the case's replies in order, repeating the last once they run out:
        // with four replies, a fifth request gets FINISHED again.
        ScriptedLibrarian librarian(11112, [&](const std::string& strRequest) -> std::optional<std::string> {
            const std::string strType = Summary(strRequest);
            if (strType.rfind("PetitionStatus", 0) == 0)
                return rCase.vecStatuses.at(std::min(nStatus++, rCase.vecStatuses.size() - 1));
            if (strType.rfind("PetitionForget", 0) == 0)
                return std::string("{\"type\":\"OK\"}");
            if (rCase.bRefusePetition)
                return std::string("{\"type\":\"Error\",\"message\":\"no warehouse\"}");
            // Every other request gets a new petition token, counting up from 7, so the status
            // petition gets 7 and the authorize petition 8.
            return "{\"type\":\"Petition\",\"token\":" + std::to_string(nNextToken++) + "}";
        });
        std::vector<std::string> vecArgs = {"follow", "--cw-host", "127.0.0.1", "--cw-port", "4567"};
        vecArgs.insert(vecArgs.end(), rCase.vecReference.begin(), rCase.vecReference.end());
        if (rCase.bAuthorize)
            vecArgs.push_back("--authorize");
        const ToolRun run = RunTool(m_dir, vecArgs);
        EXPECT_EQ(rCase.nExit, run.nExit) << run.strOut << run.strErr;

        const std::vector<std::string> vecRequests = librarian.Requests();
        std::vector<std::string> vecSummaries;
        for (const std::string& strRequest : vecRequests)
        {
            vecSummaries.push_back(Summary(strRequest));
            // Only the two product-reference petitions are decoded and checked further.
            if (vecSummaries.back().find("CWProductRef") == std::string::npos)
                continue;
            // Both petitions name the content and the warehouse given, and never force an update.
            const CJSONObject objRequest = Parse(strRequest);
            // CreateRequest builds the request type named by the summary, which here is the bare
            // type since these requests carry no token.
            auto spRequest = std::dynamic_pointer_cast<CLibrarianReq_ProductRefPetition>(
                CLibrarianRequestType::CreateRequest(CKRString(vecSummaries.back())));
            ASSERT_NE(nullptr, spRequest);
            CKRString strError;
            ASSERT_TRUE(spRequest->FromJSON(objRequest, strError)) << strError.c_str();
            EXPECT_EQ(rCase.objExpectedRef, spRequest->GetProductRef());
            EXPECT_EQ("127.0.0.1", spRequest->GetConnectData().GetCWHost().ToStdString());
            EXPECT_EQ(4567, spRequest->GetConnectData().GetCWPort());
            // Only the authorize request has a force-update setting.
            if (auto spAuthorize = std::dynamic_pointer_cast<CLibrarianReq_AuthorizeInstallCWProductRef>(spRequest))
            {
                EXPECT_FALSE(spAuthorize->GetForceUpdate());
            }
        }
        EXPECT_EQ(rCase.vecRequests, vecSummaries);

        std::size_t nFrom = 0;
        for (const std::string& strLine : rCase.vecLinesPrinted)
        {
            const std::size_t nAt = run.strOut.find(strLine + "\n", nFrom);
            EXPECT_NE(std::string::npos, nAt) << strLine << " in\n" << run.strOut;
            // A missing line leaves nFrom where it was, so the lines after it are still searched.
            nFrom = nAt == std::string::npos ? nFrom : nAt;
        }
    }
}

class RequestToolSignalStormOnLibrarianPort : public RequestToolOnLibrarianPort,
                                              public testing::WithParamInterface<SignalStormCase>
{
};

// The tool inside a busy host's signals, with SA_RESTART and without: its wait for the reply,
// which the librarian holds back until the signals have come, goes on, and the reply is printed.
TEST_P(RequestToolSignalStormOnLibrarianPort, WaitsThroughTheSignalsForItsReply)
{
    const std::string strRequest = "{\"type\":\"Test\",\"payload\":\"abc\"}";
    const std::string strReply = "{\"type\":\"Test\",\"payload\":\"ABC\"}";
    const std::filesystem::path pathLog = m_dir / "tool.log";
    std::atomic<pid_t> pidTool {-1};
    // The reply waits until the log shows SIGNAL_STORM_ENOUGH signals sent to the tool, so the
    // tool's whole wait falls inside the signals.
    ScriptedLibrarian librarian(11112, [&](const std::string&) {
        WaitFor([&] {
            return pidTool.load() > 0 &&
                   TempDir::ReadFile(pathLog).find(SignalStormSentLine(pidTool.load(), SIGNAL_STORM_ENOUGH)) !=
                       std::string::npos;
        });
        return std::optional<std::string>(strReply);
    });
    PeerProcess tool;
    // A 120-second limit keeps the tool's own timeout from ending the wait before the reply is
    // released.
    ASSERT_TRUE(tool.Start({QM_LIBRARIAN_REQUEST_PROGRAM, "--timeout-ms", "120000", "send", strRequest}, pathLog,
                           SignalStormEnvironment(GetParam())));
    pidTool.store(tool.Pid());
    EXPECT_EQ(0, tool.WaitForExit(180)) << TempDir::ReadFile(pathLog);
    const std::string strLog = TempDir::ReadFile(pathLog);
    EXPECT_NE(std::string::npos, strLog.find(SignalStormSentLine(pidTool.load(), SIGNAL_STORM_ENOUGH))) << strLog;
    EXPECT_NE(std::string::npos, strLog.find(strReply + "\n")) << strLog;
    EXPECT_EQ(std::vector<std::string> {strRequest}, librarian.Requests());
}

// One test per entry of SIGNAL_STORM_CASES, named from the printed parameter.
INSTANTIATE_TEST_SUITE_P(Signals, RequestToolSignalStormOnLibrarianPort, testing::ValuesIn(SIGNAL_STORM_CASES),
                         testing::PrintToStringParamName());

} // namespace
