#pragma once
// The librarian's only door to the outside: one REP socket on the loopback librarian port and
// the listen thread behind it. The listen thread turns each request text into a request, lets
// it act on the librarian and sends exactly one reply per message; the main loop only asks
// whether the gateway still runs and whether it has been idle too long.

#include "quillmoor/librarian/CLibrarianSettings.h"
#include "quillmoor/services/CContentLocator.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

class CContentLibrarian;
class CLibrarianResponse;

namespace zmq {
class context_t;
class socket_t;
} // namespace zmq

class CContentLibrarianGateway
{
public:
    using Duration = std::chrono::microseconds;

    static constexpr int LIBRARIAN_PORT = 11112;
    static constexpr const char* SZ_ADDRESS_FORMAT = "tcp://127.0.0.1:%d";
    static constexpr Duration DEFAULT_TIME_OUT = CLibrarianSettings().tdIdleTimeOut;
    // The longest a listen pass waits for a request, so the librarian's listen-thread work
    // runs about ten times a second even without traffic.
    static constexpr int POLL_TIME_OUT_MS = 100;
    // A larger request is dropped by the socket and never reaches the reader.
    static constexpr std::int64_t MAX_MESSAGE_BYTES = 1024 * 1024;
    // A reply sent just before the socket closes (the answer to Quit) still leaves.
    static constexpr int SOCKET_LINGER_MS = 1000;
    // Sent as it stands when a response cannot be written or sent.
    static constexpr std::string_view LAST_RESORT_REPLY =
        R"({"type": "Error", "message": "Unknown Programming Error"})";

    // Where the reply to one request goes: true once it is sent.
    using ReplySender = std::function<bool(std::string_view strReply)>;

    // A running gateway whose listen thread has started, or empty (the librarian, the socket,
    // the bind or the listen thread failed; a second librarian fails at the bind).
    static std::shared_ptr<CContentLibrarianGateway> Create(const CContentLocator& rLocator,
                                                            const CLibrarianSettings& rSettings = CLibrarianSettings());

    // Without its listen thread: Create starts it once the gateway is set up.
    CContentLibrarianGateway(std::unique_ptr<zmq::context_t> spZmqContext, std::unique_ptr<zmq::socket_t> spZmqSocket,
                             std::shared_ptr<CContentLibrarian> spLibrarian);
    // Stops and joins the listen thread, closes the socket, ends the context, then lets the
    // librarian go.
    ~CContentLibrarianGateway();
    CContentLibrarianGateway(const CContentLibrarianGateway&) = delete;
    CContentLibrarianGateway& operator=(const CContentLibrarianGateway&) = delete;

    // Main loop.
    std::shared_ptr<CContentLibrarian> GetLibrarian() const { return m_spLibrarian; }
    void SetTimeOut(Duration tdTimeOut) { m_nTimeOutMicroseconds = tdTimeOut.count(); }
    // True once more than the idle time-out has passed since the last request handled (or the
    // listen thread's start); never while the time-out is below one millisecond.
    bool IsTimedOut() const;
    bool IsRunning() const { return m_bRunning && !IsTimedOut(); }

    // Listen thread: answers one request text through rSendReply with the request's response, or
    // the Error "Unknown error." when it has none; when that reply cannot be written or rSendReply
    // refuses it, with the last-resort reply. False when rSendReply refuses that too. Public so the
    // request handling can be driven without a socket.
    static bool AnswerRequest(CContentLibrarian* pLibrarian, std::string_view strRequest,
                              const ReplySender& rSendReply);

private:
    // False, with a line saying why, when the thread cannot be made.
    bool StartListenThread();
    void RunListenThread();
    // Answers every message waiting on the socket.
    void ReceiveRequests();
    static std::shared_ptr<CLibrarianResponse> RespondToRequest(CContentLibrarian* pLibrarian,
                                                                std::string_view strRequest);
    static bool SendResponse(const std::shared_ptr<CLibrarianResponse>& spResponse, const ReplySender& rSendReply);
    static bool SendLastResortErrorResponse(const ReplySender& rSendReply);
    // Sends one reply on the socket.
    bool SendText(std::string_view strText);

    std::shared_ptr<CContentLibrarian> m_spLibrarian;
    std::atomic<std::int64_t> m_nTimeOutMicroseconds {DEFAULT_TIME_OUT.count()};
    // The context is declared first so that the socket is closed before it ends.
    std::unique_ptr<zmq::context_t> m_pZmqContext;
    std::unique_ptr<zmq::socket_t> m_pZmqSocket;
    std::atomic<bool> m_bRunning {true};
    // On the time-out clock, in microseconds; NOT_A_DATE until the listen thread starts.
    static constexpr std::int64_t NOT_A_DATE = INT64_MIN;
    std::atomic<std::int64_t> m_nLastRequestTime {NOT_A_DATE};
    std::thread m_objListenThread;
};
