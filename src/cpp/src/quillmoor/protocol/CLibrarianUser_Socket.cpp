// The client's socket: made and connected on first use, one request and its reply at a time,
// and the wait for the reply that starts the librarian program when it is slow to answer.

#include "quillmoor/protocol/CLibrarianUser.h"

#include "krcommon/PeerTextForLog.h"
#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONException.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/protocol/ZmqCalls.h"
#include "quillmoor/services/CQuillmoorToolkit.h"

#include <zmq.hpp>

#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace {

// How long one poll of the socket waits; the launch and time-out checks run between polls.
constexpr long POLL_TIME_OUT_MS = 100;
// A request without a reply for this long starts the librarian; the windows after it double.
constexpr std::chrono::seconds FIRST_WINDOW(1);

} // namespace

zmq::socket_t* CLibrarianUser::GetSocket()
{
    if (m_pZmqSocket)
        return m_pZmqSocket.get();
    if (KR_IS_NULL(m_pZmqContext))
        return nullptr;
    std::unique_ptr<zmq::socket_t> spZmqSocket;
    try
    {
        spZmqSocket.reset(new (std::nothrow) zmq::socket_t(*m_pZmqContext, zmq::socket_type::req));
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to create a ZMQ socket: %s", e.what());
        return nullptr;
    }
    if (KR_CREATION_FAILED(spZmqSocket.get()))
        return nullptr;
    try
    {
        // A request left undelivered (no librarian came up) must not hold up closing the socket
        // or ending the context when the plug-in goes away.
        spZmqSocket->set(zmq::sockopt::linger, 0);
        // Queued before the librarian binds, a request waits in the socket for it to come up.
        spZmqSocket->set(zmq::sockopt::immediate, false);
        // A reply longer than the reader takes is refused by the socket instead of being taken
        // whole first; the request then fails as an unanswered one.
        spZmqSocket->set(zmq::sockopt::maxmsgsize, static_cast<std::int64_t>(JSON_MAX_REQUEST_BYTES));
        ConnectZmq(*spZmqSocket, m_strEndpoint.c_str());
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Caught an exception: %s", e.what());
        return nullptr;
    }
    m_pZmqSocket = std::move(spZmqSocket);
    return m_pZmqSocket.get();
}

void CLibrarianUser::CloseSocket()
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutexRequest);
    m_pZmqSocket.reset();
}

bool CLibrarianUser::SendRequest(const CJSONObject& objRequest)
{
    std::string strRequest;
    try
    {
        CJSONWriter::Write(objRequest, strRequest);
    }
    catch (const std::exception& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Error writing JSON request: %s", e.what());
        return false;
    }
    // The librarian drops a longer message unanswered; refused here, the request fails at once
    // instead of after the whole wait for a reply. Written before the socket is made, so a
    // refused request does not even connect.
    if (strRequest.size() > JSON_MAX_REQUEST_BYTES)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Request of %zu bytes is over the librarian's limit of %zu bytes; not sent",
               strRequest.size(), JSON_MAX_REQUEST_BYTES);
        return false;
    }
    zmq::socket_t* pZmqSocket = GetSocket();
    if (KR_IS_NULL(pZmqSocket))
        return false;
    try
    {
        // The text alone, without a terminating zero. A send declined as "try again" counts as
        // done: the wait for the reply decides.
        zmq::message_t zmqRequest(strRequest.data(), strRequest.size());
        static_cast<void>(SendZmq(*pZmqSocket, zmqRequest, zmq::send_flags::none));
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Error sending request: %s", e.what());
        return false;
    }
    return true;
}

bool CLibrarianUser::ReceiveResponse(CJSONObject& objResponse)
{
    if (KR_IS_NULL(m_pZmqSocket))
        return false;
    IDisk& rClock = GetDisk();
    IDisk::Clock::time_point tStart = rClock.Now();
    std::chrono::microseconds tdWindow = FIRST_WINDOW;
    bool bLaunched = false;
    for (;;)
    {
        const IDisk::Clock::time_point tNow = rClock.Now();
        if (tNow - tStart > tdWindow)
        {
            if (!bLaunched)
            {
                KR_LOG(QUILLMOOR, LVL_INFO, "Launching content librarian.");
                static_cast<void>(KR_CALL_FAILED(CQuillmoorToolkit::LaunchContentLibrarian()));
                bLaunched = true;
            }
            else
            {
                tdWindow *= 2;
                tStart = tNow;
                if (m_tdResponseTimeout < tdWindow)
                {
                    KR_LOG(QUILLMOOR, LVL_ERROR, "Timed out waiting for response.");
                    return false;
                }
            }
        }
        zmq_pollitem_t objPollItem {m_pZmqSocket->handle(), 0, ZMQ_POLLIN | ZMQ_POLLERR, 0};
        const int nPollResult = PollZmq(&objPollItem, 1, POLL_TIME_OUT_MS);
        if (nPollResult < 0)
        {
            const int nError = zmq_errno();
            KR_LOG(QUILLMOOR, LVL_ERROR, "Error from zmq_poll: %d %s", nError, zmq_strerror(nError));
            return false;
        }
        if (nPollResult == 0)
            continue;
        zmq::message_t zmqResponse;
        try
        {
            if (!ReceiveZmq(*m_pZmqSocket, zmqResponse, zmq::recv_flags::dontwait))
            {
                KR_CHECK_REPORT_(::ReportCallFailed, "m_pZmqSocket->recv(&zmqResponse, 1)");
                return false;
            }
            // A reply is one part. Further parts are read off and dropped: a REQ socket sends
            // again only once the whole reply is read, so leaving them would block every later
            // request on this socket.
            for (bool bMore = zmqResponse.more(); bMore;)
            {
                zmq::message_t zmqExtraPart;
                if (!ReceiveZmq(*m_pZmqSocket, zmqExtraPart, zmq::recv_flags::dontwait))
                    break;
                bMore = zmqExtraPart.more();
            }
        }
        catch (const zmq::error_t& e)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "ZMQ receive error: %d %s", e.num(), e.what());
            return false;
        }
        try
        {
            CJSONReader::Read(zmqResponse.to_string_view(), objResponse);
        }
        catch (const CJSONException& e)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Error parsing response: %s", PeerTextForLog(e.what()).c_str());
            return false;
        }
        return true;
    }
}
