// The receive thread: the process-wide context, binding the next free port, launching the game
// client, and the rounds of sending the queue, waiting one poll slice and receiving.

#include "quillmoor/plugin/CGameClientGateway.h"

#include "krcommon/AddressForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/plugin/CGCMsg_Signals.h"
#include "quillmoor/protocol/ZmqCalls.h"
#include "quillmoor/services/CQuillmoorToolkit.h"

#include <zmq.hpp>

#include <exception>
#include <new>
#include <string>

namespace {

zmq::context_t* MakeZMQContext()
{
    try
    {
        return new zmq::context_t(1);
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to create a ZMQ context: %s", e.what());
    }
    catch (const std::bad_alloc&)
    {
    }
    return nullptr;
}

} // namespace

zmq::context_t* CGameClientGateway::GetZMQContext()
{
    // Made once for every gateway of the process and never ended: a gateway may be dropped
    // on any thread while another still uses the context.
    static zmq::context_t* const s_pZmqContext = MakeZMQContext();
    return s_pZmqContext;
}

std::unique_ptr<zmq::socket_t> CGameClientGateway::AttemptToBind(zmq::context_t& rZmqContext, std::int32_t nPort)
{
    std::unique_ptr<zmq::socket_t> spTemp;
    try
    {
        spTemp.reset(new (std::nothrow) zmq::socket_t(rZmqContext, zmq::socket_type::pair));
    }
    catch (const zmq::error_t&)
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Failed to create ZMQ socket.");
        return nullptr;
    }
    if (KR_CREATION_FAILED(spTemp))
        return nullptr;
    const CKRString strAddress = CKRString::FormatString(SZ_ADDRESS_FORMAT, nPort);
    try
    {
        spTemp->set(zmq::sockopt::linger, SOCKET_LINGER_MS);
        // A message longer than the reader takes is refused by the socket (which drops that
        // link) instead of being taken whole first.
        spTemp->set(zmq::sockopt::maxmsgsize, static_cast<std::int64_t>(JSON_MAX_REQUEST_BYTES));
        BindZmq(*spTemp, strAddress.c_str());
    }
    catch (const zmq::error_t&)
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Failed to bind to port %d", nPort);
        return nullptr;
    }
    KR_LOG(QUILLMOOR, LVL_INFO, "Now listening on %s", strAddress.c_str());
    return spTemp;
}

std::unique_ptr<zmq::socket_t> CGameClientGateway::StartListening(zmq::context_t& rZmqContext)
{
    for (int nAttempt = 0; nAttempt < MAX_BIND_ATTEMPTS; ++nAttempt)
    {
        const std::int32_t nPort = TakeNextPort();
        std::unique_ptr<zmq::socket_t> spZmqSocket = AttemptToBind(rZmqContext, nPort);
        if (spZmqSocket)
        {
            m_nPort.store(nPort);
            return spZmqSocket;
        }
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to bind to any port");
    return nullptr;
}

void CGameClientGateway::RunRecvThread()
{
    zmq::context_t* pZmqContext = GetZMQContext();
    if (KR_IS_NULL(pZmqContext))
        return;
    m_spZmqSocket = StartListening(*pZmqContext);
    if (KR_CREATION_FAILED(m_spZmqSocket))
        return;
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT " - Launching Quillmoor Game.", AddressForLog(this));
    if (KR_CALL_FAILED_NAMED(CQuillmoorToolkit::LaunchQuillmoorGame(static_cast<std::uint32_t>(m_nPort.load())),
                             "CQuillmoorToolkit::LaunchQuillmoorGame(m_nPort)"))
    {
        // No client will come: the port goes back at once.
        m_spZmqSocket.reset();
        return;
    }
    for (;;)
    {
        if (!m_bShouldRun.load())
            break;
        // Before every slice, so a message the owner queued reaches a quiet client at once.
        SendQueuedMessages();
        bool bInput = false;
        if (WaitForInput(bInput) && !bInput && m_bShouldRun.load())
            continue;
        ReceiveMessage();
    }
    SendQuit();
    m_spZmqSocket.reset();
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT " - Receive thread finished.", AddressForLog(this));
}

void CGameClientGateway::SendQueuedMessages()
{
    CJSONObject objMsg;
    while (m_queueOutgoing.TryPop(objMsg))
        static_cast<void>(KR_CALL_FAILED_NAMED(SendMessage(objMsg), "SendMessageA(objMsg)"));
}

bool CGameClientGateway::SendMessage(const CJSONObject& objMsg)
{
    if (KR_IS_NULL(m_spZmqSocket))
        return false;
    std::string strText;
    try
    {
        CJSONWriter::Write(objMsg, strText);
    }
    catch (const std::exception& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Error writing JSON request: %s", e.what());
        return false;
    }
    try
    {
        // The text alone, without a terminating zero; never waits for a client.
        zmq::message_t zmqMsg(strText.data(), strText.size());
        if (!SendZmq(*m_spZmqSocket, zmqMsg, zmq::send_flags::dontwait))
        {
            static_cast<void>(KR_CHECK_REPORT_(::ReportCallFailed, "m_spZmqSocket->send(zmqMsg, 1)"));
            return false;
        }
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Error sending request: %s", e.what());
        return false;
    }
    return true;
}

bool CGameClientGateway::WaitForInput(bool& rbInput)
{
    zmq_pollitem_t objPollItem {m_spZmqSocket->handle(), 0, ZMQ_POLLIN | ZMQ_POLLERR, 0};
    const int nPollResult = PollZmq(&objPollItem, 1, POLL_TIME_OUT_MS);
    if (nPollResult < 0)
    {
        const int nError = zmq_errno();
        KR_LOG(QUILLMOOR, LVL_ERROR, "Error from zmq_poll: %d %s", nError, zmq_strerror(nError));
        return false;
    }
    rbInput = nPollResult > 0;
    return true;
}

void CGameClientGateway::ReceiveMessage()
{
    zmq::message_t zmqResponse;
    try
    {
        if (!ReceiveZmq(*m_spZmqSocket, zmqResponse, zmq::recv_flags::dontwait))
        {
            // The wait ended without a message: the gateway is stopping, or the poll failed.
            static_cast<void>(KR_CHECK_REPORT_(::ReportCallFailed, "m_spZmqSocket->recv(&zmqResponse, 1)"));
            m_bShouldRun.store(false);
            return;
        }
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "ZMQ receive error: %d %s", e.num(), e.what());
        return;
    }
    HandleReceivedText(zmqResponse.to_string_view());
}

void CGameClientGateway::SendQuit()
{
    // Whatever still waits in the queue is dropped with the gateway.
    CJSONObject objQuit;
    if (KR_CALL_FAILED(CGCMsg_Quit().ToJSON(objQuit)))
        return;
    static_cast<void>(SendMessage(objQuit));
}
