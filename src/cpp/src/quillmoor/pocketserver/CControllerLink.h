#pragma once
// The pocket server's link to its controlling peer: a ZeroMQ PAIR socket connected to 127.0.0.1
// at the controller's port, used by one thread alone (the gateway's listen thread).
// A controller may go away and come back on the same port (restarted). The messaging library
// links to it again by itself after most drops and keeps what is written meanwhile; the link
// makes a new socket of its own only after a drop the library does not follow with a try. What
// may not have reached the controller (written while it was away, or on its way when the link
// dropped) is kept until the controller is back, and what never gets there is named in the log.
// Every entry first acts on all the link's events read so far (see CControllerLinkMonitor).

#include "krcommon/CKRString.h"
#include "krcommon/platform/Disk.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zmq {
class context_t;
class socket_t;
} // namespace zmq

class CControllerLinkMonitor;

class CControllerLink
{
public:
    // A message written just before the socket closes still leaves within this.
    static constexpr int SOCKET_LINGER_MS = 1000;
    // A message the controller does not take within this (it has stopped reading and its queue
    // is full) is dropped, so the listen thread goes on handling commands.
    static constexpr int SEND_TIME_OUT_MS = 1000;
    // A link dropped for good (the library links again by itself after most drops, but not after
    // it refused a message that was too long) is made anew this long after the drop, if the
    // library has not tried to link again by then. The controller's socket takes one link at a
    // time: a new link that reaches it before it has let the dropped one go is refused and stays
    // dead without a drop being reported, so the wait gives its side time.
    static constexpr int RELINK_DELAY_MS = 1000;
    // When the link is to end with messages the controller may not have (a controller
    // restarting), it is given this long to come back for them.
    static constexpr int CONTROLLER_RETURN_WAIT_MS = 5000;
    // A message written this long or less before the link dropped may have been on its way, and
    // then lost with the connection: the messaging library does not say which got there. On
    // loopback a drop is reported within milliseconds.
    static constexpr int IN_FLIGHT_MS = 500;

    struct Options
    {
        // How often the library tries to link again while the controller is away; 0 leaves the
        // library's own (100 ms). Tests shorten it to make many tries.
        int nReconnectIntervalMs = 0;
        // Called on the reader's thread with each link event once it is taken in; tests hold the
        // reader there to have events come together.
        std::function<void(std::uint16_t uEvent)> fnLinkEventRead;
    };

    // A link to the controller at the port, connecting; empty when the socket cannot be made.
    static std::unique_ptr<CControllerLink> Create(std::int32_t nPort);
    static std::unique_ptr<CControllerLink> Create(std::int32_t nPort, const Options& rOptions);
    // Closes the socket, waiting up to the linger for what it still holds.
    ~CControllerLink();
    CControllerLink(const CControllerLink&) = delete;
    CControllerLink& operator=(const CControllerLink&) = delete;

    enum class WaitResult
    {
        Waited,
        Lost, // the link could not be made anew: the controller is out of reach for good
        Failed // the wait itself failed
    };
    // Waits up to nTimeOutMs for commands and hands each text that came to fnCommand, in arrival
    // order.
    WaitResult WaitForCommands(long nTimeOutMs, const std::function<void(std::string_view)>& fnCommand);
    // Hands a message to the controller, or keeps it for the controller while it is away; one
    // that cannot be handed over or kept is dropped with a line naming it by its description.
    // False when the socket failed. A send cut short by a signal goes on for what is left of the
    // send time-out.
    bool Send(const std::string& strText, const CKRString& strDescription);
    // Before the link ends: waits up to CONTROLLER_RETURN_WAIT_MS for an away controller to come
    // back for what was kept for it, and as long as IN_FLIGHT_MS for what was last handed to the
    // controller to be on its way (so a drop just after is seen), or until rbGiveUp is set. What
    // never reaches the controller is named with a line each.
    void AwaitController(const std::atomic<bool>& rbGiveUp);
    // What was kept for the controller is dropped and named with a line each, for the reason given.
    void DropWaiting(const char* szReason);

    // Link events read since the link was made, over all its sockets; for tests.
    std::uint64_t LinkEventsRead() const;

private:
    using TimePoint = IDisk::Clock::time_point;

    // A message that may not have reached the controller yet.
    struct Message
    {
        std::string strText;
        CKRString strDescription;
        TimePoint timeWritten {};
        bool bWritten = false; // kept: handed to the socket now in use, which keeps it
    };

    CControllerLink(std::unique_ptr<zmq::context_t> spZmqContext, const CKRString& strAddress,
                    const Options& rOptions);
    // A socket connected to the controller and the reader of its events, replacing any in use.
    bool Connect();
    void Disconnect();
    // Acts on every link event read so far, in the order they happened: a drop, the controller
    // linked (again), a drop of that link, the library linking again by itself, a new link due.
    // False when a new link could not be made.
    bool CatchUp();
    // What was on its way when the link dropped is named: whether it got there is not known.
    void OnDropped(TimePoint timeDropped);
    // What the socket kept for the controller went to it at the handshake.
    void OnLinked(TimePoint timeLinked, bool bDroppedSince);
    bool Relink();
    // Hands what was kept for the controller and not yet written to the socket, in order: to
    // the controller when it is linked, else to the socket to keep. Not while a new link may be
    // due, nor into a link already seen dropped.
    void WriteKept();
    enum class SendResult
    {
        Taken,
        Dropped,
        Failed
    };
    // Hands a text to the socket within the send time-out; one it does not take is dropped with a
    // line naming it.
    SendResult WriteToSocket(const std::string& strText, const CKRString& strDescription);
    // True when the socket took the text within the send time-out (bWait), or at once; a signal
    // that cuts the wait short does not end it. Throws the messaging library's errors.
    bool SendWithinTimeOut(const std::string& strText, bool bWait);
    // Forgets what has been on its way long enough to be there.
    void PruneInFlight(TimePoint timeNow);

    std::unique_ptr<zmq::context_t> m_pZmqContext;
    std::unique_ptr<zmq::socket_t> m_pZmqSocket;
    std::unique_ptr<CControllerLinkMonitor> m_pMonitor;
    const CKRString m_strAddress;
    const Options m_objOptions;
    unsigned int m_uLinks = 0; // sockets made
    std::uint64_t m_uEventsOfClosedLinks = 0;
    bool m_bLinked = false; // as the events read so far tell
    bool m_bLinkedBefore = false;
    bool m_bLost = false; // a new link could not be made
    // Dropped, and the library has not tried to link again: the socket may be replaced.
    bool m_bAwaitingTry = false;
    // A send was dropped and none has gone out since.
    bool m_bControllerStalled = false;
    // Handed to the controller within IN_FLIGHT_MS, in order.
    std::deque<Message> m_dequeInFlight;
    // Sent while the controller was away, in order: those written to the socket first.
    std::deque<Message> m_dequeKept;
};
