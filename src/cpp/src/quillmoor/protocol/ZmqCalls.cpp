/*
 * Wraps ZeroMQ socket calls so a signal cutting one short does not fail it. Send, receive,
 * connect, bind, disconnect and unbind are made again on EINTR. The poll goes through PollWithin,
 * which hands zmq_poll the wait for each attempt. Starting and stopping a socket monitor runs with
 * the thread's asynchronous signals held.
 */
#include "quillmoor/protocol/ZmqCalls.h"

#include "krcommon/platform/RetryOnEintr.h"
#include "krcommon/platform/SignalsHeld.h"
#include "krcommon/platform/TimeLeft.h"

#include <cerrno>

namespace {

// The socket's call, made again for as long as a signal cuts it short.
template <class Call>
auto AgainWhenInterrupted(const Call& fnCall) -> decltype(fnCall())
{
    for (;;)
    {
        try
        {
            // Only EINTR loops, with no limit on how often; any other zmq error, and any other
            // exception, reaches the caller.
            return fnCall();
        }
        catch (const zmq::error_t& e)
        {
            if (e.num() != EINTR)
                throw;
        }
    }
}

// zmq_socket_monitor, made with the thread's asynchronous signals held and made again should it
// still be cut short; -1 with zmq_errno() set when the library refused.
int SocketMonitor(zmq::socket_t& rSocket, const char* szAddress, int nEvents)
{
    // The signals stay held across every retry of the call below.
    const CSignalsHeld held(CSignalsHeld::Asynchronous());
    return RetryOnEintr([&] { return zmq_socket_monitor(rSocket.handle(), szAddress, nEvents); });
}

} // namespace

int PollZmq(zmq_pollitem_t* pItems, int nItems, long nTimeOutMs)
{
    return PollWithin(nTimeOutMs, [&](int nWaitMs) { return zmq_poll(pItems, nItems, nWaitMs); });
}

zmq::recv_result_t ReceiveZmq(zmq::socket_t& rSocket, zmq::message_t& rMessage, zmq::recv_flags eFlags)
{
    return AgainWhenInterrupted([&] { return rSocket.recv(rMessage, eFlags); });
}

zmq::send_result_t SendZmq(zmq::socket_t& rSocket, zmq::message_t& rMessage, zmq::send_flags eFlags)
{
    return AgainWhenInterrupted([&] { return rSocket.send(rMessage, eFlags); });
}

void ConnectZmq(zmq::socket_t& rSocket, const char* szAddress)
{
    AgainWhenInterrupted([&] { rSocket.connect(szAddress); });
}

void BindZmq(zmq::socket_t& rSocket, const char* szAddress)
{
    AgainWhenInterrupted([&] { rSocket.bind(szAddress); });
}

void DisconnectZmq(zmq::socket_t& rSocket, const char* szAddress)
{
    AgainWhenInterrupted([&] { rSocket.disconnect(szAddress); });
}

void UnbindZmq(zmq::socket_t& rSocket, const char* szAddress)
{
    AgainWhenInterrupted([&] { rSocket.unbind(szAddress); });
}

void StartZmqMonitor(zmq::socket_t& rSocket, const char* szAddress, int nEvents)
{
    // Any nonzero result becomes a zmq::error_t, which takes zmq_errno() as its number.
    if (SocketMonitor(rSocket, szAddress, nEvents) != 0)
        throw zmq::error_t();
}

bool StopZmqMonitor(zmq::socket_t& rSocket)
{
    // A null address with no events turns the monitor off. Unlike starting, a failure here returns
    // false instead of throwing.
    return SocketMonitor(rSocket, nullptr, 0) == 0;
}
