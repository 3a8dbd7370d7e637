// The controller link on its own, with the controller stand-in on the other end.
#include "quillmoor/pocketserver/CControllerLink.h"

#include "support/LogCapture.h"
#include "support/PocketControllerStandIn.h"
#include "support/SignalStorm.h"
#include "support/SignalStormPreload.h"
#include "support/WaitFor.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>
#include <zmq.h>

using namespace std::chrono_literals;

namespace {

// The commands a link hands over within the bound.
std::vector<std::string> CommandsWithin(CControllerLink& rLink, std::size_t nWanted, std::chrono::milliseconds bound)
{
    std::vector<std::string> vecCommands;
    WaitFor(
        [&] {
            EXPECT_EQ(CControllerLink::WaitResult::Waited,
                      rLink.WaitForCommands(100, [&](std::string_view strCommand) {
                          vecCommands.emplace_back(strCommand);
                      }));
            return vecCommands.size() >= nWanted;
        },
        bound);
    return vecCommands;
}

// How many times the text stands in the lines.
std::size_t LinesWith(const LogCapture& rLog, const std::string& strText)
{
    std::size_t nCount = 0;
    for (const std::string& strLine : rLog.Texts())
        nCount += strLine.find(strText) != std::string::npos ? 1 : 0;
    return nCount;
}

const char SZ_DROP_LINE[] = "The link to the controller was dropped; connecting again.";
const char SZ_FATE_UNKNOWN[] =
    " was on its way when the link to the controller dropped; whether the controller got it is not known.";

// The controller linked, as a command it sent and the link handed over shows.
void AwaitLinked(CControllerLink& rLink, PocketControllerStandIn& rController)
{
    ASSERT_TRUE(rController.Send("hello"));
    ASSERT_EQ(std::vector<std::string> {"hello"}, CommandsWithin(rLink, 1, 10s));
}

// Holds the reader of the link's events once it has taken a drop in, until released.
class ReaderHeldAtADrop
{
public:
    CControllerLink::Options Options()
    {
        CControllerLink::Options objOptions;
        objOptions.fnLinkEventRead = [this](std::uint16_t uEvent) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (uEvent != ZMQ_EVENT_DISCONNECTED || !m_bHoldNext)
                return;
            m_bHoldNext = false;
            m_bHeld = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return !m_bHeld; });
        };
        return objOptions;
    }
    void HoldAtTheNextDrop()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bHoldNext = true;
    }
    bool WaitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, 30s, [this] { return m_bHeld; });
    }
    void Release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bHoldNext = false;
        m_bHeld = false;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bHoldNext = false;
    bool m_bHeld = false;
};

} // namespace

TEST(ControllerLink, RefusesNoPort)
{
    EXPECT_FALSE(CControllerLink::Create(0));
    EXPECT_FALSE(CControllerLink::Create(-1));
}

// The library tries to link again every millisecond while the controller is away, and the link's
// thread is held all the while: far more events than the library would keep unread pile up, and
// still the controller, once back, gets what was sent before and its command is taken.
TEST(ControllerLink, EventsNeverHoldUpTheLinkWhileItsThreadIsHeld)
{
    PocketControllerStandIn controller;
    // Gone before the link is made: no connection of the link's is taken and dropped, which would
    // keep the message back for the link's thread to send.
    ASSERT_TRUE(controller.Close());
    CControllerLink::Options objOptions;
    objOptions.nReconnectIntervalMs = 1;
    std::unique_ptr<CControllerLink> spLink = CControllerLink::Create(controller.Port(), objOptions);
    ASSERT_TRUE(spLink);
    ASSERT_TRUE(spLink->Send("sent while away", CKRString("test message")));
    // Held: nothing is called on the link. Left unread, the events stop the library once about
    // 2,000 are queued; well past that, it is still linking again.
    ASSERT_TRUE(WaitFor([&] { return spLink->LinkEventsRead() > 3000; }, 300s)) << spLink->LinkEventsRead();
    ASSERT_TRUE(controller.BindAgain());
    EXPECT_TRUE(controller.WaitForMessage("sent while away", 10s));
    ASSERT_TRUE(controller.Send("a command"));
    EXPECT_EQ(std::vector<std::string> {"a command"}, CommandsWithin(*spLink, 1, 10s));
}

// What the link kept for an away controller is named when the controller never comes back; what
// was on its way when the link dropped is named as such, never sent twice.
TEST(ControllerLink, WhatTheControllerMayNotHaveIsNamedAtTheEnd)
{
    LogCapture log;
    PocketControllerStandIn controller;
    std::unique_ptr<CControllerLink> spLink = CControllerLink::Create(controller.Port());
    ASSERT_TRUE(spLink);
    ASSERT_TRUE(controller.Send("hello"));
    ASSERT_EQ(std::vector<std::string> {"hello"}, CommandsWithin(*spLink, 1, 10s));
    ASSERT_TRUE(spLink->Send("on its way", CKRString("first message")));
    ASSERT_TRUE(controller.WaitUntilSomethingArrives());
    controller.Close();
    ASSERT_TRUE(WaitFor([&] { return log.Has("The link to the controller was dropped; connecting again."); }));
    ASSERT_TRUE(spLink->Send("kept", CKRString("second message")));
    const std::atomic<bool> bGiveUp {false};
    spLink->AwaitController(bGiveUp);
    EXPECT_TRUE(log.Has("The first message was on its way when the link to the controller dropped; whether the "
                             "controller got it is not known."));
    EXPECT_TRUE(log.Has("The second message waits for the controller, which is away."));
    EXPECT_TRUE(log.Has("Waiting up to 5000 ms for the controller to come back; messages waiting for it: 1."));
    EXPECT_TRUE(
        log.Has("Dropped the second message: the controller did not come back for it within 5000 ms."));
}

// The controller comes back for what was kept for it and goes again at once, before reading it:
// what went to it at the return is named as such once, never written again.
TEST(ControllerLink, WhatWentToTheControllerAtItsReturnIsNamedWhenItLeavesAtOnce)
{
    LogCapture log;
    PocketControllerStandIn controller;
    std::unique_ptr<CControllerLink> spLink = CControllerLink::Create(controller.Port());
    ASSERT_TRUE(spLink);
    ASSERT_NO_FATAL_FAILURE(AwaitLinked(*spLink, controller));
    controller.Close();
    ASSERT_TRUE(WaitFor([&] { return log.Has(SZ_DROP_LINE); }));
    ASSERT_TRUE(spLink->Send("kept", CKRString("kept message")));

    std::atomic<bool> bGiveUp {false};
    std::thread threadEnd([&] { spLink->AwaitController(bGiveUp); });
    ASSERT_TRUE(controller.BindAgain());
    const bool bArrived = controller.WaitUntilSomethingArrives();
    controller.Close();
    threadEnd.join();
    ASSERT_TRUE(bArrived);
    EXPECT_EQ(1u, LinesWith(log, "The kept message" + std::string(SZ_FATE_UNKNOWN)));
    EXPECT_EQ(0u, LinesWith(log, "Dropped the kept message"));
}

// A signal cuts the link's sends short while the controller has stopped reading: each message
// reaches the controller once it reads again, or is named, never both and never twice.
TEST(ControllerLink, EverySendCutShortByASignalReachesTheControllerOrIsNamedOnce)
{
    struct sigaction objAction {};
    objAction.sa_handler = [](int) {};
    sigemptyset(&objAction.sa_mask);
    objAction.sa_flags = 0; // no restart: a blocking call returns EINTR
    struct sigaction objOldAction {};
    ASSERT_EQ(0, sigaction(SIGUSR1, &objAction, &objOldAction));

    LogCapture log;
    PocketControllerStandIn controller(true);
    std::unique_ptr<CControllerLink> spLink = CControllerLink::Create(controller.Port());
    ASSERT_TRUE(spLink);
    ASSERT_NO_FATAL_FAILURE(AwaitLinked(*spLink, controller));

    const pthread_t threadSending = pthread_self();
    std::atomic<bool> bSignalling {true};
    std::atomic<int> nSignals {0};
    std::thread threadSignals([&] {
        while (bSignalling.load())
        {
            pthread_kill(threadSending, SIGUSR1);
            nSignals.fetch_add(1);
            std::this_thread::sleep_for(1ms);
        }
    });
    // Until the controller's queues are full and a send is given up; each message is large
    // enough to fill them soon.
    const std::string strPadding(1000, '-');
    int nSent = 0;
    bool bSocketFailed = false;
    while (LinesWith(log, "Dropped the message ") == 0 && nSent < 20000 && !bSocketFailed)
    {
        bSocketFailed = !spLink->Send("message " + std::to_string(nSent) + " " + strPadding,
                                      CKRString::FormatString("message %d", nSent));
        ++nSent;
    }
    bSignalling.store(false);
    threadSignals.join();
    EXPECT_FALSE(bSocketFailed);
    ASSERT_EQ(0, sigaction(SIGUSR1, &objOldAction, nullptr));
    ASSERT_LT(0, nSignals.load());

    std::vector<int> vecReceived(nSent, 0);
    while (std::optional<std::string> optText = controller.Receive(2s))
        ++vecReceived.at(std::stoi(optText->substr(std::string("message ").size())));
    ASSERT_LT(0, vecReceived.front());
    for (int nMessage = 0; nMessage < nSent; ++nMessage)
    {
        const std::size_t nNamed = LinesWith(log, "Dropped the message " + std::to_string(nMessage) + ":") +
                                   LinesWith(log, "Dropped the message " + std::to_string(nMessage) + " at once:");
        EXPECT_EQ(1u, vecReceived[nMessage] + nNamed) << "message " << nMessage;
    }
}

// The controller comes back and goes again while the link is not called, so the link takes in
// the handshake and the drop together: what it kept unwritten meanwhile is not written into the
// dropped link, nor named as lost; the controller gets it once, when it is back again.
TEST(ControllerLink, AHandshakeAndADropTakenInTogetherLeaveWhatIsKeptForTheNextReturn)
{
    LogCapture log;
    PocketControllerStandIn controller;
    ReaderHeldAtADrop reader;
    std::unique_ptr<CControllerLink> spLink = CControllerLink::Create(controller.Port(), reader.Options());
    ASSERT_TRUE(spLink);
    // Whatever fails, the link's end finds its reader free.
    const std::shared_ptr<void> releaseAtTheEnd(nullptr, [&](void*) { reader.Release(); });
    ASSERT_NO_FATAL_FAILURE(AwaitLinked(*spLink, controller));

    // Held at the drop, before the library's try is read: the link keeps the message unwritten.
    reader.HoldAtTheNextDrop();
    controller.Close();
    ASSERT_TRUE(reader.WaitUntilHeld());
    ASSERT_TRUE(spLink->Send("kept", CKRString("kept message")));
    EXPECT_TRUE(log.Has("The kept message waits for the controller, which is away."));
    reader.Release();

    // Back and gone again, with the link not called.
    ASSERT_TRUE(controller.BindAgain());
    ASSERT_TRUE(controller.SendWhenLinked("while the link is not called"));
    controller.Close();
    ASSERT_TRUE(WaitFor([&] { return LinesWith(log, SZ_DROP_LINE) >= 2; }));

    // Until the library's next try is read, what is sent waits in the link, which writes it when
    // it is next called: called as the pocket server's loop calls it, until the controller has it.
    ASSERT_TRUE(spLink->Send("after", CKRString("later message")));
    ASSERT_TRUE(controller.BindAgain());
    ASSERT_TRUE(WaitFor(
        [&] {
            EXPECT_EQ(CControllerLink::WaitResult::Waited, spLink->WaitForCommands(10, [](std::string_view) {}));
            return controller.WaitForMessage("after", 10ms);
        },
        10s))
        << log.Dump();
    EXPECT_EQ((std::vector<std::string> {"kept", "after"}), controller.Received());
    const std::atomic<bool> bGiveUp {false};
    spLink->AwaitController(bGiveUp);
    EXPECT_EQ(0u, LinesWith(log, SZ_FATE_UNKNOWN));
    EXPECT_EQ(0u, LinesWith(log, "Dropped the "));
}

namespace {

class ControllerLinkUnderSignals : public testing::TestWithParam<SignalStormCase>
{
};

} // namespace

// Signals at every thread of the link, its event reader's and the library's own included, while
// it is made, dropped, tried again a thousand times and made again, then ended: every wait goes on,
// every report is read, and the end, which waits for the reader to take the library's last
// report, returns.
TEST_P(ControllerLinkUnderSignals, IsMadeDroppedAndEndedWithSignalsAtItsThreads)
{
    LogCapture log;
    // The test's controller, and this thread while it plays the controller, take no signal.
    const SignalStorm::Spared spared;
    PocketControllerStandIn controller;
    SignalStorm storm(GetParam().bRestart);
    ASSERT_TRUE(storm.IsRunning());
    // The link's calls, and the threads it starts, take them.
    const auto onLink = [](const auto& fnCall) {
        const SignalStorm::Exposed exposed;
        return fnCall();
    };
    CControllerLink::Options objOptions;
    objOptions.nReconnectIntervalMs = 1;
    std::unique_ptr<CControllerLink> spLink =
        onLink([&] { return CControllerLink::Create(controller.Port(), objOptions); });
    ASSERT_TRUE(spLink);
    const auto commandsWithin = [&](std::chrono::milliseconds bound) {
        return onLink([&] { return CommandsWithin(*spLink, 1, bound); });
    };

    // A wait with nothing to read lasts out its bound.
    EXPECT_EQ(CControllerLink::WaitResult::Waited,
              onLink([&] { return spLink->WaitForCommands(300, [](std::string_view) {}); }))
        << log.Dump();
    ASSERT_TRUE(controller.Send("hello"));
    ASSERT_EQ(std::vector<std::string> {"hello"}, commandsWithin(10s)) << log.Dump();
    controller.Close();
    ASSERT_TRUE(WaitFor([&] { return log.Has(SZ_DROP_LINE); })) << log.Dump();
    // The library tries again every millisecond while the controller is away: the reader reads
    // report after report with the signals coming.
    const std::uint64_t uSentAtDrop = storm.Sent();
    ASSERT_TRUE(WaitFor([&] { return spLink->LinkEventsRead() > 1000 && storm.Sent() > uSentAtDrop + 1000; }, 120s))
        << spLink->LinkEventsRead() << " reports, " << storm.Sent() - uSentAtDrop << " signals";
    ASSERT_TRUE(controller.BindAgain());
    ASSERT_TRUE(controller.Send("back"));
    ASSERT_EQ(std::vector<std::string> {"back"}, commandsWithin(10s)) << log.Dump();

    // Ended on a thread of its own that takes the signals, so a reader that never leaves fails
    // the test instead of holding it; the thread owns what it ends.
    const auto spEnded = std::make_shared<std::atomic<bool>>(false);
    std::thread threadEnd([spEnded, spEnding = std::shared_ptr<CControllerLink>(std::move(spLink))]() mutable {
        const SignalStorm::Exposed exposed;
        spEnding.reset();
        spEnded->store(true);
    });
    if (!WaitFor([&] { return spEnded->load(); }, 120s))
    {
        threadEnd.detach();
        FAIL() << "the link did not end\n" << log.Dump();
    }
    threadEnd.join();
    EXPECT_EQ(std::vector<std::string> {}, SignalStormFailures(log.Dump())) << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(Signals, ControllerLinkUnderSignals, testing::ValuesIn(SIGNAL_STORM_CASES),
                         testing::PrintToStringParamName());
