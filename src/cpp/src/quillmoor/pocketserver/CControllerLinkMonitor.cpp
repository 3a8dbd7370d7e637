#include "quillmoor/pocketserver/internal/CControllerLinkMonitor.h"

#include "quillmoor/QuillmoorLog.h"

#include <zmq.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace {

// A drop, the library's tries to link again, and a link made. Which drops the library mends by
// itself is told by whether a try follows; the stop report ends the reader.
constexpr int LINK_EVENTS = ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_CONNECT_RETRIED | ZMQ_EVENT_CONNECTED |
                            ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_MONITOR_STOPPED;
// Between reports the reader looks at the stop flag this often, in case the stop report is lost.
constexpr long IDLE_WAIT_MS = 1000;
// While a drop awaits the decision, the clock is read at least this often.
constexpr long DECISION_WAIT_MS = 50;

} // namespace

std::unique_ptr<CControllerLinkMonitor> CControllerLinkMonitor::Create(zmq::context_t& rZmqContext,
                                                                       zmq::socket_t& rSocket, const char* szAddress,
                                                                       int nRelinkDelayMs)
{
    if (zmq_socket_monitor(rSocket.handle(), szAddress, LINK_EVENTS) != 0)
        throw zmq::error_t();
    // Until the reader runs, a report would have nowhere to go: any failure ends the reports.
    std::unique_ptr<CControllerLinkMonitor> spMonitor;
    try
    {
        std::unique_ptr<zmq::socket_t> spReader(new (std::nothrow)
                                                    zmq::socket_t(rZmqContext, zmq::socket_type::pair));
        if (!KR_CREATION_FAILED(spReader.get()))
        {
            spReader->set(zmq::sockopt::linger, 0);
            spReader->connect(szAddress);
            spMonitor.reset(new (std::nothrow) CControllerLinkMonitor(std::move(spReader), nRelinkDelayMs));
            static_cast<void>(KR_CREATION_FAILED(spMonitor.get()));
        }
    }
    catch (const std::exception&)
    {
        zmq_socket_monitor(rSocket.handle(), nullptr, 0);
        throw;
    }
    if (!spMonitor)
        zmq_socket_monitor(rSocket.handle(), nullptr, 0);
    return spMonitor;
}

CControllerLinkMonitor::CControllerLinkMonitor(std::unique_ptr<zmq::socket_t> spReader, int nRelinkDelayMs)
    : m_pReader(std::move(spReader)), m_tdRelinkDelay(nRelinkDelayMs),
      m_objReaderThread(&CControllerLinkMonitor::Run, this)
{
}

CControllerLinkMonitor::~CControllerLinkMonitor()
{
    m_bStopping.store(true);
    if (m_objReaderThread.joinable())
        m_objReaderThread.join();
}

void CControllerLinkMonitor::Stop(zmq::socket_t& rSocket)
{
    m_bStopping.store(true);
    // The library sends the stop report last, which wakes the reader at once.
    zmq_socket_monitor(rSocket.handle(), nullptr, 0);
    if (m_objReaderThread.joinable())
        m_objReaderThread.join();
}

CControllerLinkMonitor::Report CControllerLinkMonitor::Take()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    Report objReport = m_report;
    m_report.optDropped.reset();
    m_report.optLinked.reset();
    m_report.optDroppedAfterLinked.reset();
    m_bNewReport = false;
    return objReport;
}

void CControllerLinkMonitor::WaitForReport(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cvReport.wait_for(lock, bound, [this] { return m_bNewReport; });
}

void CControllerLinkMonitor::Run()
{
    for (;;)
    {
        zmq_pollitem_t objPollItem {m_pReader->handle(), 0, ZMQ_POLLIN, 0};
        const int nPollResult = zmq_poll(&objPollItem, 1, NextWaitMs());
        if (nPollResult < 0)
        {
            if (zmq_errno() == EINTR)
                continue;
            break; // the context is ending
        }
        if (nPollResult == 0)
        {
            // Nothing unread: every report the library made has been seen.
            DecideOnRelink();
            if (m_bStopping.load())
                break;
            continue;
        }
        std::uint16_t uEvent = 0;
        try
        {
            // The event with its value, then the address it happened on.
            zmq::message_t zmqEvent;
            if (!m_pReader->recv(zmqEvent, zmq::recv_flags::dontwait))
                continue;
            if (zmqEvent.size() >= sizeof(uEvent))
                std::memcpy(&uEvent, zmqEvent.data(), sizeof(uEvent));
            while (zmqEvent.more() && m_pReader->recv(zmqEvent, zmq::recv_flags::none))
            {
            }
        }
        catch (const zmq::error_t& e)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "ZMQ receive error: %d %s", e.num(), e.what());
            break;
        }
        m_uReportsRead.fetch_add(1);
        if (uEvent == ZMQ_EVENT_MONITOR_STOPPED)
            break;
        OnReport(uEvent);
    }
    m_pReader.reset();
}

long CControllerLinkMonitor::NextWaitMs()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_report.bAwaitingTry || m_report.bRelinkDue)
        return IDLE_WAIT_MS;
    const auto tdLeft = std::chrono::duration_cast<std::chrono::milliseconds>(m_timeLastDrop + m_tdRelinkDelay -
                                                                              GetDisk().Now());
    return std::clamp<long>(static_cast<long>(tdLeft.count()), 0, DECISION_WAIT_MS);
}

void CControllerLinkMonitor::OnReport(std::uint16_t uEvent)
{
    const TimePoint timeNow = GetDisk().Now();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        switch (uEvent)
        {
        case ZMQ_EVENT_DISCONNECTED:
            if (m_report.optLinked)
            {
                if (!m_report.optDroppedAfterLinked)
                    m_report.optDroppedAfterLinked = timeNow;
            }
            else if (!m_report.optDropped)
                m_report.optDropped = timeNow;
            m_report.bLinked = false;
            m_report.bAwaitingTry = true;
            m_report.bRelinkDue = false;
            m_timeLastDrop = timeNow;
            break;
        case ZMQ_EVENT_HANDSHAKE_SUCCEEDED:
            if (!m_report.optLinked)
                m_report.optLinked = timeNow;
            m_report.bLinked = true;
            m_report.bAwaitingTry = false;
            break;
        default: // the library is linking again
            m_report.bAwaitingTry = false;
            break;
        }
        m_bNewReport = true;
    }
    m_cvReport.notify_all();
    // Said as it happens, so the line's place in the log is the drop's.
    if (uEvent == ZMQ_EVENT_DISCONNECTED)
        KR_LOG(QUILLMOOR, LVL_WARN, "The link to the controller was dropped; connecting again.");
}

void CControllerLinkMonitor::DecideOnRelink()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_report.bAwaitingTry || m_report.bRelinkDue || GetDisk().Now() < m_timeLastDrop + m_tdRelinkDelay)
            return;
        // It stays due until the link is replaced: the library never tries after such a drop.
        m_report.bRelinkDue = true;
        m_bNewReport = true;
    }
    m_cvReport.notify_all();
}
