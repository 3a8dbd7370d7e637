#include "quillmoor/pocketserver/CControllerLink.h"

#include "krcommon/platform/TimeLeft.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/protocol/ZmqCalls.h"
#include "quillmoor/pocketserver/internal/CControllerLinkMonitor.h"

#include <zmq.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <vector>

namespace {

// Where socket number N of a link reports its events; each link has a context of its own.
constexpr const char SZ_MONITOR_ADDRESS_FORMAT[] = "inproc://pocket-server-link-events-%u";
// The longest wait on the reader between two looks at the clock.
constexpr std::chrono::milliseconds LOOK_INTERVAL(100);

using TimePoint = IDisk::Clock::time_point;

// Why kept messages go when the link is lost.
constexpr const char SZ_NO_NEW_LINK[] = "no new link to the controller could be made";

std::chrono::milliseconds WaitUntil(TimePoint timeEnd)
{
    return std::min(TimeLeft(timeEnd), LOOK_INTERVAL);
}

void LogFateUnknown(const CKRString& strDescription)
{
    KR_LOG(QUILLMOOR, LVL_WARN,
           "The %s was on its way when the link to the controller dropped; whether the controller got it is not known.",
           strDescription.c_str());
}

} // namespace

std::unique_ptr<CControllerLink> CControllerLink::Create(std::int32_t nPort)
{
    return Create(nPort, Options());
}

std::unique_ptr<CControllerLink> CControllerLink::Create(std::int32_t nPort, const Options& rOptions)
{
    if (KR_IS_FALSE(nPort > 0))
        return nullptr;
    // No exception of the messaging library leaves here: a refusal is a failed creation.
    try
    {
        std::unique_ptr<zmq::context_t> spZmqContext(new (std::nothrow) zmq::context_t(1));
        if (KR_CREATION_FAILED(spZmqContext.get()))
            return nullptr;
        const CKRString strAddress = CKRString::FormatString("tcp://127.0.0.1:%d", nPort);
        if (KR_IS_FALSE(!strAddress.empty()))
            return nullptr;
        std::unique_ptr<CControllerLink> spLink(new (std::nothrow)
                                                    CControllerLink(std::move(spZmqContext), strAddress, rOptions));
        if (KR_CREATION_FAILED(spLink.get()) || KR_CALL_FAILED(spLink->Connect()))
            return nullptr;
        return spLink;
    }
    catch (const std::exception& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Caught an exception: %s", e.what());
        return nullptr;
    }
}

CControllerLink::CControllerLink(std::unique_ptr<zmq::context_t> spZmqContext, const CKRString& strAddress,
                                 const Options& rOptions)
    : m_pZmqContext(std::move(spZmqContext)), m_strAddress(strAddress), m_objOptions(rOptions)
{
}

CControllerLink::~CControllerLink()
{
    Disconnect();
    m_pZmqContext.reset();
}

bool CControllerLink::Connect()
{
    std::unique_ptr<zmq::socket_t> spZmqSocket(new (std::nothrow) zmq::socket_t(*m_pZmqContext, zmq::socket_type::pair));
    if (KR_CREATION_FAILED(spZmqSocket.get()))
        return false;
    spZmqSocket->set(zmq::sockopt::linger, SOCKET_LINGER_MS);
    spZmqSocket->set(zmq::sockopt::sndtimeo, SEND_TIME_OUT_MS);
    // A command longer than the reader takes is refused by the socket, which drops the link,
    // instead of being taken whole first.
    spZmqSocket->set(zmq::sockopt::maxmsgsize, static_cast<std::int64_t>(JSON_MAX_REQUEST_BYTES));
    if (m_objOptions.nReconnectIntervalMs > 0)
        spZmqSocket->set(zmq::sockopt::reconnect_ivl, m_objOptions.nReconnectIntervalMs);
    const CKRString strMonitorAddress = CKRString::FormatString(SZ_MONITOR_ADDRESS_FORMAT, m_uLinks++);
    std::unique_ptr<CControllerLinkMonitor> spMonitor = CControllerLinkMonitor::Create(
        *m_pZmqContext, *spZmqSocket, strMonitorAddress.c_str(), RELINK_DELAY_MS, m_objOptions.fnLinkEventRead);
    if (KR_CREATION_FAILED(spMonitor.get()))
        return false;
    try
    {
        // The link connects; the controller binds.
        ConnectZmq(*spZmqSocket, m_strAddress.c_str());
    }
    catch (const zmq::error_t&)
    {
        spMonitor->Stop(*spZmqSocket);
        throw;
    }
    Disconnect();
    m_pZmqSocket = std::move(spZmqSocket);
    m_pMonitor = std::move(spMonitor);
    m_bLinked = false;
    m_bControllerStalled = false;
    return true;
}

void CControllerLink::Disconnect()
{
    if (m_pMonitor)
    {
        m_pMonitor->Stop(*m_pZmqSocket);
        m_uEventsOfClosedLinks += m_pMonitor->ReportsRead();
        m_pMonitor.reset();
    }
    m_pZmqSocket.reset();
}

std::uint64_t CControllerLink::LinkEventsRead() const
{
    return m_uEventsOfClosedLinks + (m_pMonitor ? m_pMonitor->ReportsRead() : 0);
}

bool CControllerLink::CatchUp()
{
    if (m_bLost)
        return false;
    const CControllerLinkMonitor::Report objReport = m_pMonitor->Take();
    if (objReport.optDropped && m_bLinked)
        OnDropped(*objReport.optDropped);
    if (objReport.optLinked)
        OnLinked(*objReport.optLinked, objReport.optDroppedAfterLinked.has_value());
    if (objReport.optDroppedAfterLinked)
        OnDropped(*objReport.optDroppedAfterLinked);
    m_bLinked = objReport.bLinked;
    m_bAwaitingTry = objReport.bAwaitingTry;
    if (!m_bLinked && objReport.bRelinkDue)
        return Relink();
    if (m_bLinked)
        PruneInFlight(GetDisk().Now());
    WriteKept();
    return true;
}

void CControllerLink::OnDropped(TimePoint timeDropped)
{
    m_bLinked = false;
    for (const Message& rMessage : m_dequeInFlight)
        if (timeDropped <= rMessage.timeWritten + std::chrono::milliseconds(IN_FLIGHT_MS))
            LogFateUnknown(rMessage.strDescription);
    m_dequeInFlight.clear();
}

void CControllerLink::OnLinked(TimePoint timeLinked, bool bDroppedSince)
{
    m_bLinked = true;
    // The socket sends what it kept at the handshake: on its way from then. What it was not yet
    // given goes now, unless the link has dropped again since.
    std::size_t nGoing = 0;
    while (!m_dequeKept.empty() && m_dequeKept.front().bWritten)
    {
        Message& rMessage = m_dequeKept.front();
        rMessage.timeWritten = timeLinked;
        m_dequeInFlight.push_back(std::move(rMessage));
        m_dequeKept.pop_front();
        ++nGoing;
    }
    if (!bDroppedSince)
        nGoing += m_dequeKept.size();
    if (m_bLinkedBefore)
        KR_LOG(QUILLMOOR, LVL_INFO, "The controller is linked again; %zu messages sent while it was away go to it now.",
               nGoing);
    m_bLinkedBefore = true;
}

bool CControllerLink::Relink()
{
    KR_LOG(QUILLMOOR, LVL_WARN, "The dropped link to the controller is not made again by itself; making a new one.");
    // On a new socket: the dropped link's socket might still hold on to it and refuse the next.
    bool bConnected = false;
    try
    {
        bConnected = !KR_CALL_FAILED(Connect());
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Caught an exception: %s", e.what());
    }
    if (!bConnected)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "No new link to the controller could be made: the controller is given up.");
        m_bLost = true;
        return false;
    }
    m_bAwaitingTry = false;
    // What the dropped socket kept never left it: the new one sends it.
    for (Message& rMessage : m_dequeKept)
        rMessage.bWritten = false;
    WriteKept();
    return true;
}

CControllerLink::WaitResult CControllerLink::WaitForCommands(long nTimeOutMs,
                                                             const std::function<void(std::string_view)>& fnCommand)
{
    if (!CatchUp())
        return WaitResult::Lost;
    zmq_pollitem_t objPollItem {m_pZmqSocket->handle(), 0, ZMQ_POLLIN | ZMQ_POLLERR, 0};
    if (PollZmq(&objPollItem, 1, nTimeOutMs) < 0)
    {
        const int nError = zmq_errno();
        KR_LOG(QUILLMOOR, LVL_ERROR, "Error from zmq_poll: %d %s", nError, zmq_strerror(nError));
        return WaitResult::Failed;
    }
    if ((objPollItem.revents & (ZMQ_POLLIN | ZMQ_POLLERR)) == 0)
        return WaitResult::Waited;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Received command.");
    // Every command waiting is taken first: handling one sends messages, which may replace the
    // socket.
    std::vector<zmq::message_t> vecCommands;
    try
    {
        zmq::message_t zmqCommand;
        while (ReceiveZmq(*m_pZmqSocket, zmqCommand, zmq::recv_flags::dontwait))
            vecCommands.push_back(std::move(zmqCommand));
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "ZMQ receive error: %d %s", e.num(), e.what());
    }
    for (const zmq::message_t& rCommand : vecCommands)
        fnCommand(rCommand.to_string_view());
    return WaitResult::Waited;
}

bool CControllerLink::Send(const std::string& strText, const CKRString& strDescription)
{
    if (!CatchUp())
    {
        // Counts as handed over, as any dropped message does.
        KR_LOG(QUILLMOOR, LVL_ERROR, "Dropped the %s: %s.", strDescription.c_str(), SZ_NO_NEW_LINK);
        return true;
    }
    Message objMessage {strText, strDescription, GetDisk().Now()};
    // While a new link may be due the message waits for whichever link comes; otherwise the
    // socket takes it, to the controller or kept until the controller is back.
    if (m_bLinked || !m_bAwaitingTry)
    {
        const SendResult eResult = WriteToSocket(strText, strDescription);
        if (eResult != SendResult::Taken)
            return eResult != SendResult::Failed;
        if (m_bLinked)
        {
            m_dequeInFlight.push_back(std::move(objMessage));
            return true;
        }
        objMessage.bWritten = true;
    }
    KR_LOG(QUILLMOOR, LVL_INFO, "The %s waits for the controller, which is away.", strDescription.c_str());
    m_dequeKept.push_back(std::move(objMessage));
    return true;
}

void CControllerLink::AwaitController(const std::atomic<bool>& rbGiveUp)
{
    bool bLinkable = CatchUp();
    std::optional<TimePoint> optReturnBy;
    while (bLinkable && !rbGiveUp.load())
    {
        TimePoint timeEnd;
        if (m_bLinked && !m_dequeInFlight.empty())
        {
            // What was just handed over is given the time it takes to be on its way: a drop
            // within it is seen. That holds for what went at the controller's return too.
            timeEnd = m_dequeInFlight.back().timeWritten + std::chrono::milliseconds(IN_FLIGHT_MS);
            if (TimeLeft(timeEnd).count() == 0)
            {
                m_dequeInFlight.clear();
                continue;
            }
        }
        else if (!m_dequeKept.empty())
        {
            if (!optReturnBy)
            {
                KR_LOG(QUILLMOOR, LVL_INFO,
                       "Waiting up to %d ms for the controller to come back; messages waiting for it: %zu.",
                       CONTROLLER_RETURN_WAIT_MS, m_dequeKept.size());
                optReturnBy = GetDisk().Now() + std::chrono::milliseconds(CONTROLLER_RETURN_WAIT_MS);
            }
            timeEnd = *optReturnBy;
            if (TimeLeft(timeEnd).count() == 0)
                break;
        }
        else
            break;
        m_pMonitor->WaitForReport(WaitUntil(timeEnd));
        bLinkable = CatchUp();
    }
    if (!bLinkable)
        DropWaiting(SZ_NO_NEW_LINK);
    else if (rbGiveUp.load())
        DropWaiting("the pocket server's link closed while the controller was away");
    else
        DropWaiting(CKRString::FormatString("the controller did not come back for it within %d ms",
                                            CONTROLLER_RETURN_WAIT_MS)
                        .c_str());
}

void CControllerLink::DropWaiting(const char* szReason)
{
    for (const Message& rMessage : m_dequeKept)
        KR_LOG(QUILLMOOR, LVL_ERROR, "Dropped the %s: %s.", rMessage.strDescription.c_str(), szReason);
    m_dequeKept.clear();
}

void CControllerLink::PruneInFlight(TimePoint timeNow)
{
    while (!m_dequeInFlight.empty() &&
           m_dequeInFlight.front().timeWritten + std::chrono::milliseconds(IN_FLIGHT_MS) < timeNow)
        m_dequeInFlight.pop_front();
}

void CControllerLink::WriteKept()
{
    if (m_bAwaitingTry)
        return;
    for (auto it = std::find_if(m_dequeKept.begin(), m_dequeKept.end(),
                                [](const Message& rMessage) { return !rMessage.bWritten; });
         it != m_dequeKept.end();)
    {
        // A message the socket did not take has its line already.
        if (WriteToSocket(it->strText, it->strDescription) != SendResult::Taken)
        {
            it = m_dequeKept.erase(it);
            continue;
        }
        if (!m_bLinked)
        {
            it->bWritten = true;
            ++it;
            continue;
        }
        it->timeWritten = GetDisk().Now();
        m_dequeInFlight.push_back(std::move(*it));
        it = m_dequeKept.erase(it);
    }
}

CControllerLink::SendResult CControllerLink::WriteToSocket(const std::string& strText,
                                                           const CKRString& strDescription)
{
    // Once one has been dropped, later ones are not waited for until the controller takes one
    // again: a backlog of commands would otherwise cost the time-out each.
    const bool bWasStalled = m_bControllerStalled;
    bool bSent = false;
    try
    {
        bSent = SendWithinTimeOut(strText, !bWasStalled);
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to send message: %s", e.what());
        KR_LOG(QUILLMOOR, LVL_ERROR, "Dropped the %s: the socket failed to send it.", strDescription.c_str());
        return SendResult::Failed;
    }
    m_bControllerStalled = !bSent;
    if (bSent)
        return SendResult::Taken;
    if (!m_bLinked)
        KR_LOG(QUILLMOOR, LVL_ERROR, "Dropped the %s: the controller is away and the socket holds no more messages for it.",
               strDescription.c_str());
    else if (bWasStalled)
        KR_LOG(QUILLMOOR, LVL_ERROR, "Dropped the %s at once: the controller has taken nothing since the last drop.",
               strDescription.c_str());
    else
        KR_LOG(QUILLMOOR, LVL_ERROR,
               "Dropped the %s: the controller did not take it within %d ms (it has stopped reading).",
               strDescription.c_str(), SEND_TIME_OUT_MS);
    return SendResult::Dropped;
}

bool CControllerLink::SendWithinTimeOut(const std::string& strText, bool bWait)
{
    const TimePoint timeGiveUp = GetDisk().Now() + std::chrono::milliseconds(SEND_TIME_OUT_MS);
    // The text alone, without a terminating zero.
    zmq::message_t zmqMsg(strText.data(), strText.size());
    if (!bWait)
        return SendZmq(*m_pZmqSocket, zmqMsg, zmq::send_flags::dontwait).has_value();
    try
    {
        return m_pZmqSocket->send(zmqMsg, zmq::send_flags::none).has_value();
    }
    catch (const zmq::error_t& e)
    {
        if (e.num() != EINTR)
            throw;
    }
    // A signal cut the wait short before the library took the text: the wait for room goes on
    // for what is left of the time-out.
    zmq_pollitem_t objPollItem {m_pZmqSocket->handle(), 0, ZMQ_POLLOUT, 0};
    const int nPollResult = PollZmq(&objPollItem, 1, TimeLeft(timeGiveUp).count());
    if (nPollResult < 0)
        throw zmq::error_t();
    if (nPollResult == 0)
        return false;
    return SendZmq(*m_pZmqSocket, zmqMsg, zmq::send_flags::dontwait).has_value();
}
