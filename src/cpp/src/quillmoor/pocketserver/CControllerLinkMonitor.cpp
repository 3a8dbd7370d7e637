#include "quillmoor/pocketserver/internal/CControllerLinkMonitor.h"

#include "krcommon/platform/RetryOnEintr.h"
#include "krcommon/platform/TimeLeft.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/ZmqCalls.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <zmq.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

namespace {

// A drop, the library's tries to link again, and a link made. Which drops the library mends by
// itself is told by whether a try follows; the stop report ends the reader.
constexpr int LINK_EVENTS = ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_CONNECT_RETRIED | ZMQ_EVENT_CONNECTED |
                            ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_MONITOR_STOPPED;
// With nothing to decide, the reader waits for the next report however long it takes.
constexpr long WAIT_FOR_EVER = -1;
// While a drop awaits the decision, the clock is read at least this often.
constexpr long DECISION_WAIT_MS = 50;
// After a failure of its socket other than the context's end, the reader tries again this late.
constexpr std::chrono::milliseconds READ_RETRY_DELAY(50);

} // namespace

std::unique_ptr<CControllerLinkMonitor> CControllerLinkMonitor::Create(zmq::context_t& rZmqContext,
                                                                       zmq::socket_t& rSocket, const char* szAddress,
                                                                       int nRelinkDelayMs, ReportRead fnReportRead)
{
    // The reader connects before the library binds the address (inproc allows it), so from the
    // first report on there is a peer to take it, whatever fails after.
    std::unique_ptr<zmq::socket_t> spReader(new (std::nothrow) zmq::socket_t(rZmqContext, zmq::socket_type::pair));
    if (KR_CREATION_FAILED(spReader.get()))
        return nullptr;
    spReader->set(zmq::sockopt::linger, 0);
    ConnectZmq(*spReader, szAddress);
    const int nWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (nWakeFd < 0)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unable to make the wake-up of the link's event reader: %s", std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<CControllerLinkMonitor> spMonitor(new (std::nothrow) CControllerLinkMonitor(
        std::move(spReader), nWakeFd, nRelinkDelayMs, std::move(fnReportRead)));
    if (KR_CREATION_FAILED(spMonitor.get()))
    {
        ::close(nWakeFd);
        return nullptr;
    }
    StartZmqMonitor(rSocket, szAddress, LINK_EVENTS);
    try
    {
        spMonitor->m_objReaderThread = std::thread(&CControllerLinkMonitor::Run, spMonitor.get());
    }
    catch (const std::system_error& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unable to start the reader of the link's events: %s", e.what());
        // The socket has not connected, so the reader's queue holds nothing yet and takes the
        // library's last report without anyone reading it.
        StopZmqMonitor(rSocket);
        return nullptr;
    }
    return spMonitor;
}

CControllerLinkMonitor::CControllerLinkMonitor(std::unique_ptr<zmq::socket_t> spReader, int nWakeFd,
                                               int nRelinkDelayMs, ReportRead fnReportRead)
    : m_pReader(std::move(spReader)), m_nWakeFd(nWakeFd), m_tdRelinkDelay(nRelinkDelayMs),
      m_fnReportRead(std::move(fnReportRead))
{
}

CControllerLinkMonitor::~CControllerLinkMonitor()
{
    if (m_objReaderThread.joinable())
        m_objReaderThread.join();
    ::close(m_nWakeFd);
}

void CControllerLinkMonitor::Stop(zmq::socket_t& rSocket)
{
    // The library sends its last report and returns once the reader has it in its queue; the
    // reader leaves when it reads it. Whether it came or not, the library sends nothing more from
    // here on, so the reader may then be woken to leave without it after a bound.
    if (!StopZmqMonitor(rSocket))
    {
        const int nError = zmq_errno();
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unable to switch off the reports on the link to the controller: %d %s", nError,
               zmq_strerror(nError));
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_optLastReportDue = GetDisk().Now() + std::chrono::milliseconds(LAST_REPORT_WAIT_MS);
    }
    const std::uint64_t uOne = 1;
    static_cast<void>(RetryOnEintr([&] { return ::write(m_nWakeFd, &uOne, sizeof(uOne)); }));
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
        zmq_pollitem_t aPollItems[] = {{m_pReader->handle(), 0, ZMQ_POLLIN, 0}, {nullptr, m_nWakeFd, ZMQ_POLLIN, 0}};
        const int nPollResult = PollZmq(aPollItems, 2, NextWaitMs());
        if (nPollResult < 0)
        {
            const int nError = zmq_errno();
            if (nError == ETERM)
                break;
            KR_LOG(QUILLMOOR, LVL_ERROR, "Error from zmq_poll: %d %s", nError, zmq_strerror(nError));
            std::this_thread::sleep_for(READ_RETRY_DELAY);
            continue;
        }
        if ((aPollItems[1].revents & ZMQ_POLLIN) != 0)
        {
            std::uint64_t uCount = 0;
            static_cast<void>(RetryOnEintr([&] { return ::read(m_nWakeFd, &uCount, sizeof(uCount)); }));
        }
        if ((aPollItems[0].revents & ZMQ_POLLIN) == 0)
        {
            // Nothing unread: every report the library made has been seen.
            if (IsPastLastReportWait())
                break;
            DecideOnRelink();
            continue;
        }
        const std::optional<std::uint16_t> optEvent = ReadReport();
        if (!optEvent)
            break;
        if (*optEvent != 0)
            OnReport(*optEvent);
    }
    m_pReader.reset();
}

bool CControllerLinkMonitor::IsPastLastReportWait()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_optLastReportDue || GetDisk().Now() < *m_optLastReportDue)
            return false;
    }
    KR_LOG(QUILLMOOR, LVL_WARN,
           "The last report on the link to the controller did not come within %d ms of switching the reports off; "
           "its reader ends without it.",
           LAST_REPORT_WAIT_MS);
    return true;
}

std::optional<std::uint16_t> CControllerLinkMonitor::ReadReport()
{
    std::uint16_t uEvent = 0;
    try
    {
        // The event with its value, then the address it happened on.
        zmq::message_t zmqEvent;
        if (!ReceiveZmq(*m_pReader, zmqEvent, zmq::recv_flags::dontwait))
            return 0;
        if (zmqEvent.size() >= sizeof(uEvent))
            std::memcpy(&uEvent, zmqEvent.data(), sizeof(uEvent));
        while (zmqEvent.more() && ReceiveZmq(*m_pReader, zmqEvent, zmq::recv_flags::none))
        {
        }
    }
    catch (const zmq::error_t& e)
    {
        if (e.num() == ETERM)
            return std::nullopt;
        KR_LOG(QUILLMOOR, LVL_ERROR, "ZMQ receive error: %d %s", e.num(), e.what());
        std::this_thread::sleep_for(READ_RETRY_DELAY);
        return 0;
    }
    m_uReportsRead.fetch_add(1);
    if (uEvent == ZMQ_EVENT_MONITOR_STOPPED)
        return std::nullopt;
    return uEvent;
}

long CControllerLinkMonitor::NextWaitMs()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    long nWaitMs = WAIT_FOR_EVER;
    if (m_report.bAwaitingTry && !m_report.bRelinkDue)
        nWaitMs = std::min<long>(TimeLeft(m_timeLastDrop + m_tdRelinkDelay).count(), DECISION_WAIT_MS);
    if (m_optLastReportDue)
    {
        const long nLeftMs = TimeLeft(*m_optLastReportDue).count();
        nWaitMs = nWaitMs == WAIT_FOR_EVER ? nLeftMs : std::min(nWaitMs, nLeftMs);
    }
    return nWaitMs;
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
    if (m_fnReportRead)
        m_fnReportRead(uEvent);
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
