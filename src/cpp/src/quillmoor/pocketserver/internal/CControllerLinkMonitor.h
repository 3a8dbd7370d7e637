#pragma once
// Reads what the messaging library reports of one socket's link to the controller (drops, its own
// tries to link again, handshakes) on a thread of its own, as it comes. The library hands these
// reports over with a blocking send from its I/O thread: left unread (the socket's own thread held
// for minutes while a controller is away and the library tries ten times a second) they would
// stop that thread, and the controller link with it. Here they are folded, as they arrive, into a
// report of fixed size that the socket's thread takes whenever it acts on the link.
// The reader also decides that a dropped link is to be made anew: only once the drop has gone
// without a try of the library's for the relink delay, with every report up to then read.
// The reader leaves on the library's last report, the one that says the reports have ended: the
// library sends that one too with a blocking send, so a reader gone before it would hold up
// whoever switches the reports off. Should that report never come, the reader leaves, with a
// line, once the reports have been off for LAST_REPORT_WAIT_MS: by then the library sends none.

#include "krcommon/platform/Disk.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zmq {
class context_t;
class socket_t;
} // namespace zmq

class CControllerLinkMonitor
{
public:
    using TimePoint = IDisk::Clock::time_point;

    // How long the reader waits for the library's last report once the reports are switched off
    // and every report before it has been read.
    static constexpr int LAST_REPORT_WAIT_MS = 1000;

    // What happened since the last Take, and where the link stands now.
    struct Report
    {
        std::optional<TimePoint> optDropped; // the first drop since, before any handshake
        std::optional<TimePoint> optLinked; // the first handshake since
        std::optional<TimePoint> optDroppedAfterLinked; // the first drop after that handshake
        bool bLinked = false; // the controller is linked now
        // Dropped, and the library has not tried to link again since: what is written now may go
        // to a socket about to be replaced.
        bool bAwaitingTry = false;
        // Dropped, and no try followed within the relink delay: the library will not link again.
        bool bRelinkDue = false;
    };

    // Called on the reader's thread with each report once it is taken in; for tests, which may
    // hold the reader there.
    using ReportRead = std::function<void(std::uint16_t uEvent)>;

    // Monitors rSocket (before it connects) on the given inproc address; starts the reader.
    // Throws the messaging library's errors; empty, with a line, when the reader's thread cannot
    // be started. Whichever way it fails, the socket is no longer monitored.
    static std::unique_ptr<CControllerLinkMonitor> Create(zmq::context_t& rZmqContext, zmq::socket_t& rSocket,
                                                          const char* szAddress, int nRelinkDelayMs,
                                                          ReportRead fnReportRead = nullptr);
    // Stop must have been called: until then the reader runs.
    ~CControllerLinkMonitor();
    CControllerLinkMonitor(const CControllerLinkMonitor&) = delete;
    CControllerLinkMonitor& operator=(const CControllerLinkMonitor&) = delete;

    // From the socket's own thread, before the socket closes: ends the reports and the reader,
    // which takes every report up to the library's last. Returns once the reader has left, within
    // LAST_REPORT_WAIT_MS of the switch-off when the last report never comes.
    void Stop(zmq::socket_t& rSocket);
    // Everything read so far; the drops and handshakes are taken, where the link stands stays.
    Report Take();
    // Waits until a report is read or the bound passes.
    void WaitForReport(std::chrono::milliseconds bound);
    // Reports read since the start.
    std::uint64_t ReportsRead() const { return m_uReportsRead.load(); }

private:
    CControllerLinkMonitor(std::unique_ptr<zmq::socket_t> spReader, int nWakeFd, int nRelinkDelayMs,
                           ReportRead fnReportRead);
    void Run();
    // True once the reports have been off for LAST_REPORT_WAIT_MS; said with a line.
    bool IsPastLastReportWait();
    // The next report's event (0 when none could be taken just now), or nothing once the reports
    // have ended (or the context has).
    std::optional<std::uint16_t> ReadReport();
    // Longest the reader waits for the next report: bounded while a drop awaits the decision, and
    // once the reports are switched off.
    long NextWaitMs();
    void OnReport(std::uint16_t uEvent);
    void DecideOnRelink();

    std::unique_ptr<zmq::socket_t> m_pReader; // the reader thread's alone once it runs
    // An eventfd that Stop signals, so the reader sees the switch-off while it waits without a
    // bound.
    const int m_nWakeFd;
    const std::chrono::milliseconds m_tdRelinkDelay;
    const ReportRead m_fnReportRead;
    std::atomic<std::uint64_t> m_uReportsRead {0};
    std::mutex m_mutex;
    std::condition_variable m_cvReport;
    Report m_report; // guarded by m_mutex
    TimePoint m_timeLastDrop; // guarded by m_mutex
    bool m_bNewReport = false; // guarded by m_mutex
    // LAST_REPORT_WAIT_MS after Stop switched the reports off; guarded by m_mutex
    std::optional<TimePoint> m_optLastReportDue;
    std::thread m_objReaderThread;
};
