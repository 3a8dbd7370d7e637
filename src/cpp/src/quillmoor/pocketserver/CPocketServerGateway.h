#pragma once
// Links one pocket server to its controlling peer: a ZeroMQ PAIR socket connected to
// 127.0.0.1 at the peer's port, and one listen thread that does all socket work. Each pass
// advances the server's status, sends the dispatch messages other threads queued, refreshes
// the pocket information once a second, waits up to 100 ms for commands and executes every
// command that arrived. The loop ends when the server stops, suspends or fails, or when the
// gateway is dropped.
// A controller may go away and come back on the same port (restarted): the messaging library
// links to it again and keeps what is sent meanwhile; the gateway keeps a list of it too, so that
// a link it has to make anew gets it, and what the controller never takes is named in the log.

#include "krcommon/CKRString.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/IPocketServerGateway.h"
#include "quillmoor/services/CLockedQueue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace zmq {
class context_t;
class socket_t;
} // namespace zmq

class CLibrarianBase;
class CPocketDispatchMessage;

class CPocketServerGateway : public IPocketServerGateway
{
public:
    static constexpr long POLL_TIME_OUT_MS = 100;
    // A message sent just before the socket closes still leaves within this.
    static constexpr int SOCKET_LINGER_MS = 1000;
    // A message the controller does not take within this (it has stopped reading and its queue
    // is full) is dropped, so the listen thread goes on handling commands.
    static constexpr int SEND_TIME_OUT_MS = 1000;
    // A link dropped for good (the messaging library links again by itself after most drops,
    // but not after it refused a message that was too long) is made anew this long after the
    // drop was seen, if the library has not begun linking again by then. The controller's socket
    // takes one link at a time: a new link that reaches it before it has let the dropped one go
    // is refused and stays dead without a drop being reported, so the wait gives its side time.
    static constexpr int RELINK_DELAY_MS = 1000;
    // When the listen loop ends with messages the controller has not taken because it was away
    // (a controller restarting), it is given this long to come back for them.
    static constexpr int CONTROLLER_RETURN_WAIT_MS = 5000;

    // A new gateway with its listen thread started; empty for a port of 0 or below, without a
    // librarian, when the pocket server cannot be made or the socket cannot connect. The server
    // has the given limits on its waits from the start.
    static std::shared_ptr<CPocketServerGateway>
    Create(std::int32_t nPort, const std::shared_ptr<CLibrarianBase>& spLibrarian, const CKRString& strMemCacheAddress,
           const CPocketServer::ExtensionTimeLimits& rLimits = CPocketServer::ExtensionTimeLimits());
    // Ends the loop, joins the thread, lets the server go and closes the socket.
    ~CPocketServerGateway() override;
    CPocketServerGateway(const CPocketServerGateway&) = delete;
    CPocketServerGateway& operator=(const CPocketServerGateway&) = delete;

    bool SendDispatchMessage(const std::shared_ptr<CPocketDispatchMessage>& spMsg) override;
    bool FlushQueuedDispatchMessages() override;
    void StopListenLoop() override { m_bShouldRun.store(false); }

    // Whether the listen thread has ended; it is not started again.
    bool HasEnded() const { return m_bEnded.load(); }
    const std::shared_ptr<CPocketServer>& GetServer() const { return m_spServer; }

private:
    CPocketServerGateway(const std::shared_ptr<CPocketServer>& spServer, std::unique_ptr<zmq::context_t> spZmqContext,
                         std::unique_ptr<zmq::socket_t> spZmqSocket, std::unique_ptr<zmq::socket_t> spZmqMonitor,
                         const CKRString& strAddress);

    void RunListenThread();
    // One received message's text: a command, or a pocket_error for text that is not one.
    bool HandleCommand(std::string_view strCommand);
    bool SendQueuedDispatchMessages();
    bool SendDispatchMessageInternal(const std::shared_ptr<CPocketDispatchMessage>& spMsg);
    // Waits for input and handles every message that came; false when the wait failed.
    bool ReceiveCommands();
    // Reads what the monitor reported of the link since the last read: drops, the library
    // linking again, and links made.
    void ReadLinkEvents();
    void OnLinkEvent(std::uint16_t uEvent);
    // Replaces the socket with a new one linked to the controller, and hands it what was sent
    // while the controller was away; false when none can be made (the listen loop then ends).
    bool Relink();
    // Relinks when a dropped link is due to be made anew; false when that failed.
    bool RelinkIfDue();
    // Hands a written message to the socket within the send time-out; one it does not take is
    // dropped with a line.
    enum class SendResult
    {
        Taken,
        Dropped,
        Failed
    };
    SendResult WriteToSocket(const std::string& strText, const CKRString& strDescription);
    // Writes the messages held while the link was down for good, in their order.
    void WriteHeldMessages();
    // At the loop's end: waits a while for an away controller to come back for what was sent
    // while it was away; what it never takes is dropped with a line each.
    void AwaitControllerForMessagesSentWhileAway();
    void DropMessagesSentWhileAway(const char* szReason);

    // A message sent while the link was down, kept until a link is made: the socket holds it
    // while the library links again by itself, the gateway while a new link is due.
    struct MessageSentWhileAway
    {
        std::string strText;
        CKRString strDescription;
        bool bWritten = false; // handed to the socket that is now in use
    };

    std::shared_ptr<CPocketServer> m_spServer;
    std::unique_ptr<zmq::context_t> m_pZmqContext;
    std::unique_ptr<zmq::socket_t> m_pZmqSocket; // the listen thread's alone
    std::unique_ptr<zmq::socket_t> m_pZmqMonitor; // the link's drops, the listen thread's alone
    CKRString m_strAddress;
    unsigned int m_uLinks = 0; // links made again, the listen thread's alone
    // Whether the controller is linked (its handshake done, not dropped since); the listen
    // thread's alone.
    bool m_bLinkUp = false;
    bool m_bLinkedBefore = false;
    // When a dropped link is to be made anew, unless the library begins linking again first;
    // the listen thread's alone.
    std::optional<std::chrono::steady_clock::time_point> m_optRelinkAt;
    // What was sent since the link went down, in order; the listen thread's alone.
    std::deque<MessageSentWhileAway> m_dequeSentWhileAway;
    // A send was dropped and none has gone out since; the listen thread's alone.
    bool m_bControllerStalled = false;
    std::atomic<bool> m_bShouldRun {true};
    // The gateway is being dropped: no wait for an away controller.
    std::atomic<bool> m_bDropping {false};
    std::atomic<bool> m_bEnded {false};
    std::atomic<std::thread::id> m_idListenThread {};
    CLockedQueue<std::shared_ptr<CPocketDispatchMessage>> m_queueDispatchMessages;
    std::thread m_objListenThread; // last: it starts once everything above is set
};
