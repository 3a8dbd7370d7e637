// The reader of a link's event reports on its own: started and stopped with a busy host's signals
// at every thread, and stopped when the messaging library's last report never comes.
#include "quillmoor/pocketserver/internal/CControllerLinkMonitor.h"

#include "support/LogCapture.h"
#include "support/SignalStorm.h"
#include "support/SignalStormPreload.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// While set, a monitor started through zmq_socket_monitor is asked for every report but the last,
// so switching it off sends none: the library's own loss of that report, made at will.
std::atomic<bool> g_bLastReportWithheld {false};

} // namespace

// Stands in front of the messaging library's call for this test program; only the tests here set
// what it changes.
extern "C" int zmq_socket_monitor(void* pSocket, const char* szAddress, int nEvents)
{
    using SocketMonitor = int (*)(void*, const char*, int);
    static const auto s_pfnReal = reinterpret_cast<SocketMonitor>(dlsym(RTLD_NEXT, "zmq_socket_monitor"));
    if (szAddress != nullptr && g_bLastReportWithheld.load())
        nEvents &= ~ZMQ_EVENT_MONITOR_STOPPED;
    return s_pfnReal(pSocket, szAddress, nEvents);
}

namespace {

constexpr int RELINK_DELAY_MS = 100;

// What the rounds share with the thread that makes them: owned by both, so a thread held for good
// in a Stop keeps what it uses when the test gives up on it.
struct Rounds
{
    zmq::context_t context {1};
    std::atomic<int> nDone {0};
    std::atomic<bool> bFinished {false};
    std::string strFailure; // written by the thread before bFinished
};

// Runs fnRound nRounds times on a thread of its own that takes the storm's signals, each on the
// same socket with a monitor address of its own (the library frees closed sockets later, on a
// thread of its own, so new ones each round could run out); false, with the test failed, when the
// thread is not done within the bound. fnRound returns what went wrong, or nothing.
template <typename Round>
bool RunRounds(int nRounds, std::chrono::milliseconds bound, const Round& fnRound)
{
    const auto spRounds = std::make_shared<Rounds>();
    std::thread thread([spRounds, nRounds, fnRound] {
        const SignalStorm::Exposed exposed;
        zmq::socket_t socket(spRounds->context, zmq::socket_type::pair);
        socket.set(zmq::sockopt::linger, 0);
        for (int nRound = 0; nRound < nRounds && spRounds->strFailure.empty(); ++nRound)
        {
            const std::string strAddress = "inproc://link-monitor-" + std::to_string(nRound);
            try
            {
                spRounds->strFailure = fnRound(spRounds->context, socket, strAddress.c_str());
            }
            catch (const zmq::error_t& e)
            {
                spRounds->strFailure = std::string("Caught an exception: ") + e.what();
            }
            if (!spRounds->strFailure.empty())
                spRounds->strFailure = "round " + std::to_string(nRound) + ": " + spRounds->strFailure;
            spRounds->nDone.store(nRound + 1);
        }
        spRounds->bFinished.store(true);
    });
    if (!WaitFor([&] { return spRounds->bFinished.load(); }, bound))
    {
        thread.detach();
        ADD_FAILURE() << "held in round " << spRounds->nDone.load() << " of " << nRounds;
        return false;
    }
    thread.join();
    EXPECT_EQ(spRounds->strFailure, "");
    return spRounds->strFailure.empty();
}

// Starts a monitor on the socket and stops it; what went wrong, or nothing.
std::string StartAndStop(zmq::context_t& rContext, zmq::socket_t& rSocket, const char* szAddress)
{
    const std::unique_ptr<CControllerLinkMonitor> spMonitor =
        CControllerLinkMonitor::Create(rContext, rSocket, szAddress, RELINK_DELAY_MS);
    if (!spMonitor)
        return "no monitor";
    spMonitor->Stop(rSocket);
    return {};
}

class ControllerLinkMonitorUnderSignals : public testing::TestWithParam<SignalStormCase>
{
};

// A signal at the thread that switches the reports on or off once made the library fail the start
// or drop its last report, which the reader waits for: round after round, every start succeeds,
// and every stop finds that last report.
TEST_P(ControllerLinkMonitorUnderSignals, StartsEveryTimeAndStopsOnTheLastReport)
{
    LogCapture log;
    SignalStorm storm(GetParam().bRestart, 200us);
    ASSERT_TRUE(storm.IsRunning());
    EXPECT_TRUE(RunRounds(3000, 120s, StartAndStop)) << log.Dump();
    EXPECT_FALSE(log.HasSubstring("did not come within")) << log.Dump();
    EXPECT_GT(storm.Sent(), 100u);
}

INSTANTIATE_TEST_SUITE_P(Signals, ControllerLinkMonitorUnderSignals, testing::ValuesIn(SIGNAL_STORM_CASES),
                         testing::PrintToStringParamName());

// The library's last report never comes: the stop still returns, once the reports have been off
// for the bound, and says so.
TEST(ControllerLinkMonitor, StopsWithinItsBoundWhenTheLastReportNeverComes)
{
    LogCapture log;
    g_bLastReportWithheld.store(true);
    const std::shared_ptr<void> restore(nullptr, [](void*) { g_bLastReportWithheld.store(false); });
    std::chrono::steady_clock::duration tdStop {};
    const bool bEnded = RunRounds(1, 30s, [&](zmq::context_t& rContext, zmq::socket_t& rSocket, const char* szAddress) {
        const std::unique_ptr<CControllerLinkMonitor> spMonitor =
            CControllerLinkMonitor::Create(rContext, rSocket, szAddress, RELINK_DELAY_MS);
        if (!spMonitor)
            return std::string("no monitor");
        const auto timeStart = std::chrono::steady_clock::now();
        spMonitor->Stop(rSocket);
        tdStop = std::chrono::steady_clock::now() - timeStart;
        return std::string();
    });
    ASSERT_TRUE(bEnded) << log.Dump();
    EXPECT_GE(tdStop, std::chrono::milliseconds(CControllerLinkMonitor::LAST_REPORT_WAIT_MS));
    EXPECT_TRUE(log.Has("The last report on the link to the controller did not come within 1000 ms of switching the "
                        "reports off; its reader ends without it."))
        << log.Dump();
}

} // namespace
