#include "quillmoor/protocol/ZmqCalls.h"

#include "krcommon/platform/Disk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// The socket's call, made again for as long as a signal cuts it short.
template <class Call>
auto AgainWhenInterrupted(const Call& fnCall) -> decltype(fnCall())
{
    for (;;)
    {
        try
        {
            return fnCall();
        }
        catch (const zmq::error_t& e)
        {
            if (e.num() != EINTR)
                throw;
        }
    }
}

} // namespace

int PollZmq(zmq_pollitem_t* pItems, int nItems, long nTimeOutMs)
{
    using Milliseconds = std::chrono::milliseconds;
    const bool bBounded = nTimeOutMs >= 0;
    const IDisk::Clock::time_point timeEnd =
        bBounded ? GetDisk().Now() + Milliseconds(nTimeOutMs) : IDisk::Clock::time_point();
    long nWaitMs = nTimeOutMs;
    for (;;)
    {
        const int nResult = zmq_poll(pItems, nItems, nWaitMs);
        if (nResult >= 0 || zmq_errno() != EINTR)
            return nResult;
        if (bBounded)
        {
            // Rounded up, so what is left is waited for whole; a bound already past polls once more
            // without waiting, so what arrived meanwhile is still seen.
            const auto tdLeft = std::chrono::ceil<Milliseconds>(timeEnd - GetDisk().Now());
            nWaitMs = std::max<long>(0, static_cast<long>(tdLeft.count()));
        }
    }
}

zmq::recv_result_t ReceiveZmq(zmq::socket_t& rSocket, zmq::message_t& rMessage, zmq::recv_flags eFlags)
{
    return AgainWhenInterrupted([&] { return rSocket.recv(rMessage, eFlags); });
}

zmq::send_result_t SendZmq(zmq::socket_t& rSocket, zmq::message_t& rMessage, zmq::send_flags eFlags)
{
    return AgainWhenInterrupted([&] { return rSocket.send(rMessage, eFlags); });
}
