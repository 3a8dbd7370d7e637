// The messaging library's calls through our helpers, with a busy host's signals at the calling
// thread: a connect, bind, disconnect or unbind that a signal cut short is made again, never
// taken as failed.
#include "quillmoor/protocol/ZmqCalls.h"

#include "support/SignalStorm.h"
#include "support/SignalStormPreload.h"

#include <gtest/gtest.h>

#include <zmq.hpp>

#include <chrono>
#include <string>

using namespace std::chrono_literals;

namespace {

// Each call takes the socket's pending commands first, and a signal landing there fails it: at
// this rate and count a call without the retry failed in every run seen.
constexpr auto STORM_INTERVAL = 100us;
constexpr int ROUNDS = 5000;

class ZmqCallsUnderSignals : public testing::TestWithParam<SignalStormCase>
{
};

TEST_P(ZmqCallsUnderSignals, ConnectBindDisconnectAndUnbindGoOn)
{
    zmq::context_t context(1);
    // The same two sockets all along: the library frees a closed socket later, on a thread of its
    // own, so new ones each round could run out.
    zmq::socket_t bound(context, zmq::socket_type::pair);
    zmq::socket_t connected(context, zmq::socket_type::pair);
    bound.set(zmq::sockopt::linger, 0);
    connected.set(zmq::sockopt::linger, 0);
    SignalStorm storm(GetParam().bRestart, STORM_INTERVAL);
    ASSERT_TRUE(storm.IsRunning());
    int nRound = 0;
    std::string strFailure;
    for (; nRound < ROUNDS && strFailure.empty(); ++nRound)
    {
        const std::string strAddress = "inproc://zmq-calls-" + std::to_string(nRound);
        try
        {
            BindZmq(bound, strAddress.c_str());
            ConnectZmq(connected, strAddress.c_str());
            DisconnectZmq(connected, strAddress.c_str());
            UnbindZmq(bound, strAddress.c_str());
        }
        catch (const zmq::error_t& e)
        {
            strFailure = e.what();
        }
    }
    EXPECT_EQ(strFailure, "") << "round " << nRound << " of " << ROUNDS << ", " << storm.Sent() << " signals sent";
    EXPECT_GT(storm.Sent(), 100u);
}

INSTANTIATE_TEST_SUITE_P(Signals, ZmqCallsUnderSignals, testing::ValuesIn(SIGNAL_STORM_CASES),
                         testing::PrintToStringParamName());

} // namespace
