#include "quillmoor/pocketserver/CPocketServerGateway.h"

#include "krcommon/PeerTextForLog.h"
#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/pocketserver/CPocketDispatchMessage.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"

#include <zmq.hpp>

#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace {

// The pocket information is refreshed when more than this has passed.
constexpr std::chrono::seconds POCKET_INFO_INTERVAL(1);
// Where the socket of link number N reports its drops; each gateway has a context of its own.
constexpr const char SZ_MONITOR_ADDRESS_FORMAT[] = "inproc://pocket-server-link-drops-%u";

// A socket connected to the controller, and where it reports a dropped link. Throws the
// messaging library's errors.
bool MakeControllerLink(zmq::context_t& rZmqContext, const CKRString& strAddress, unsigned int uLink,
                        std::unique_ptr<zmq::socket_t>& rspZmqSocket, std::unique_ptr<zmq::socket_t>& rspZmqMonitor)
{
    std::unique_ptr<zmq::socket_t> spZmqSocket(new (std::nothrow) zmq::socket_t(rZmqContext, zmq::socket_type::pair));
    if (KR_CREATION_FAILED(spZmqSocket.get()))
        return false;
    spZmqSocket->set(zmq::sockopt::linger, CPocketServerGateway::SOCKET_LINGER_MS);
    spZmqSocket->set(zmq::sockopt::sndtimeo, CPocketServerGateway::SEND_TIME_OUT_MS);
    // A command longer than the reader takes is refused by the socket, which drops the link,
    // instead of being taken whole first.
    spZmqSocket->set(zmq::sockopt::maxmsgsize, static_cast<std::int64_t>(JSON_MAX_REQUEST_BYTES));
    const CKRString strMonitorAddress = CKRString::FormatString(SZ_MONITOR_ADDRESS_FORMAT, uLink);
    // A drop, the library linking again (each try reports it) and the link made: which drops
    // the library mends by itself is told by whether a try follows.
    constexpr int LINK_EVENTS = ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_CONNECT_DELAYED | ZMQ_EVENT_CONNECT_RETRIED |
                                ZMQ_EVENT_CONNECTED | ZMQ_EVENT_HANDSHAKE_SUCCEEDED;
    if (zmq_socket_monitor(spZmqSocket->handle(), strMonitorAddress.c_str(), LINK_EVENTS) != 0)
        throw zmq::error_t();
    std::unique_ptr<zmq::socket_t> spZmqMonitor(new (std::nothrow) zmq::socket_t(rZmqContext, zmq::socket_type::pair));
    if (KR_CREATION_FAILED(spZmqMonitor.get()))
        return false;
    spZmqMonitor->set(zmq::sockopt::linger, 0);
    spZmqMonitor->connect(strMonitorAddress.c_str());
    // The gateway connects; the peer binds.
    spZmqSocket->connect(strAddress.c_str());
    rspZmqSocket = std::move(spZmqSocket);
    rspZmqMonitor = std::move(spZmqMonitor);
    return true;
}

// Sets the flag when the listen thread leaves, whichever way it leaves.
class CEndedFlag
{
public:
    explicit CEndedFlag(std::atomic<bool>& rbEnded) : m_rbEnded(rbEnded) {}
    ~CEndedFlag() { m_rbEnded.store(true); }
    CEndedFlag(const CEndedFlag&) = delete;
    CEndedFlag& operator=(const CEndedFlag&) = delete;

private:
    std::atomic<bool>& m_rbEnded;
};

} // namespace

CPocketServerGateway::CPocketServerGateway(const std::shared_ptr<CPocketServer>& spServer,
                                           std::unique_ptr<zmq::context_t> spZmqContext,
                                           std::unique_ptr<zmq::socket_t> spZmqSocket,
                                           std::unique_ptr<zmq::socket_t> spZmqMonitor, const CKRString& strAddress)
    : m_spServer(spServer), m_pZmqContext(std::move(spZmqContext)), m_pZmqSocket(std::move(spZmqSocket)),
      m_pZmqMonitor(std::move(spZmqMonitor)), m_strAddress(strAddress),
      m_objListenThread(&CPocketServerGateway::RunListenThread, this)
{
}

std::shared_ptr<CPocketServerGateway> CPocketServerGateway::Create(std::int32_t nPort,
                                                                   const std::shared_ptr<CLibrarianBase>& spLibrarian,
                                                                   const CKRString& strMemCacheAddress,
                                                                   const CPocketServer::ExtensionTimeLimits& rLimits)
{
    if (KR_IS_FALSE(nPort > 0) || KR_HANDED_IN_NULL(spLibrarian))
        return nullptr;
    std::shared_ptr<CPocketServer> spServer = CPocketServer::Create(spLibrarian, strMemCacheAddress);
    if (KR_CREATION_FAILED(spServer))
        return nullptr;
    spServer->SetExtensionTimeLimits(rLimits);
    std::unique_ptr<zmq::context_t> spZmqContext;
    std::unique_ptr<zmq::socket_t> spZmqSocket;
    std::unique_ptr<zmq::socket_t> spZmqMonitor;
    CKRString strAddress;
    // No exception of the messaging library leaves here: a refusal is a failed creation.
    try
    {
        spZmqContext.reset(new (std::nothrow) zmq::context_t(1));
        if (KR_CREATION_FAILED(spZmqContext.get()))
            return nullptr;
        strAddress = CKRString::FormatString("tcp://127.0.0.1:%d", nPort);
        if (KR_IS_FALSE(!strAddress.empty()) ||
            KR_CALL_FAILED(MakeControllerLink(*spZmqContext, strAddress, 0, spZmqSocket, spZmqMonitor)))
            return nullptr;
    }
    catch (const std::exception& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Caught an exception: %s", e.what());
        return nullptr;
    }
    std::shared_ptr<CPocketServerGateway> spGateway;
    try
    {
        spGateway.reset(new CPocketServerGateway(spServer, std::move(spZmqContext), std::move(spZmqSocket),
                                                 std::move(spZmqMonitor), strAddress));
    }
    catch (const std::exception&)
    {
    }
    if (KR_CREATION_FAILED(spGateway))
        return nullptr;
    return spGateway;
}

CPocketServerGateway::~CPocketServerGateway()
{
    m_bDropping.store(true);
    m_bShouldRun.store(false);
    if (m_objListenThread.joinable())
        m_objListenThread.join();
    if (m_spServer)
    {
        static_cast<void>(KR_CALL_FAILED(m_spServer->DetachGateway()));
        m_spServer.reset();
    }
    m_pZmqSocket.reset();
    m_pZmqMonitor.reset();
    m_pZmqContext.reset();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Messages still queued are dropped unsent.
}

void CPocketServerGateway::RunListenThread()
{
    const CEndedFlag objEnded(m_bEnded);
    m_idListenThread.store(std::this_thread::get_id());
    if (KR_IS_NULL(m_pZmqSocket) || KR_IS_NULL(m_pZmqMonitor) || KR_IS_NULL(m_spServer))
        return;
    if (KR_CALL_FAILED(m_spServer->AttachGateway(this)))
        return;
    IDisk::Clock::time_point timeLastRefresh = GetDisk().Now();
    while (m_bShouldRun.load())
    {
        if (m_spServer->GetStatus() == POCKET_SERVER_STATUS_FAILED)
        {
            m_bShouldRun.store(false);
            continue;
        }
        if (KR_CALL_FAILED(m_spServer->UpdatePocketServer()))
        {
            m_spServer->SetPocketStatus(POCKET_SERVER_STATUS_FAILED);
            continue;
        }
        static_cast<void>(KR_CALL_FAILED(SendQueuedDispatchMessages()));
        if (!m_bShouldRun.load())
            break;
        const IDisk::Clock::time_point timeNow = GetDisk().Now();
        if (timeNow - timeLastRefresh > POCKET_INFO_INTERVAL)
        {
            static_cast<void>(KR_CALL_FAILED(m_spServer->UpdatePocketInfo()));
            timeLastRefresh = timeNow;
        }
        // A failed wait ends the thread at once, without the final send.
        if (!ReceiveCommands())
        {
            DropMessagesSentWhileAway("the link to the controller failed");
            return;
        }
    }
    static_cast<void>(KR_CALL_FAILED(SendQueuedDispatchMessages()));
    AwaitControllerForMessagesSentWhileAway();
}

bool CPocketServerGateway::ReceiveCommands()
{
    if (!RelinkIfDue())
    {
        m_bShouldRun.store(false);
        return true;
    }
    zmq_pollitem_t aPollItems[] = {{m_pZmqSocket->handle(), 0, ZMQ_POLLIN | ZMQ_POLLERR, 0},
                                   {m_pZmqMonitor->handle(), 0, ZMQ_POLLIN, 0}};
    const int nPollResult = zmq_poll(aPollItems, 2, POLL_TIME_OUT_MS);
    if (nPollResult < 0)
    {
        const int nError = zmq_errno();
        KR_LOG(QUILLMOOR, LVL_ERROR, "Error from zmq_poll: %d %s", nError, zmq_strerror(nError));
        m_bShouldRun.store(false);
        return false;
    }
    if ((aPollItems[1].revents & ZMQ_POLLIN) != 0)
        ReadLinkEvents();
    if ((aPollItems[0].revents & (ZMQ_POLLIN | ZMQ_POLLERR)) == 0)
        return true;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Received command.");
    // Every command waiting is handled in this pass, in arrival order.
    for (;;)
    {
        zmq::message_t zmqCommand;
        try
        {
            if (!m_pZmqSocket->recv(zmqCommand, zmq::recv_flags::dontwait))
                break;
        }
        catch (const zmq::error_t& e)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "ZMQ receive error: %d %s", e.num(), e.what());
            break;
        }
        static_cast<void>(
            KR_CALL_FAILED_NAMED(HandleCommand(zmqCommand.to_string_view()), "HandleCommand(zmqCommand)"));
    }
    return true;
}

void CPocketServerGateway::ReadLinkEvents()
{
    try
    {
        // Each report is the event with its value, then the address it happened on.
        zmq::message_t zmqEvent;
        while (m_pZmqMonitor->recv(zmqEvent, zmq::recv_flags::dontwait))
        {
            std::uint16_t uEvent = 0;
            if (zmqEvent.size() >= sizeof(uEvent))
                std::memcpy(&uEvent, zmqEvent.data(), sizeof(uEvent));
            while (zmqEvent.more() && m_pZmqMonitor->recv(zmqEvent, zmq::recv_flags::dontwait))
            {
            }
            OnLinkEvent(uEvent);
        }
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "ZMQ receive error: %d %s", e.num(), e.what());
    }
}

void CPocketServerGateway::OnLinkEvent(std::uint16_t uEvent)
{
    switch (uEvent)
    {
    case ZMQ_EVENT_DISCONNECTED:
        KR_LOG(QUILLMOOR, LVL_WARN, "The link to the controller was dropped; connecting again.");
        m_bLinkUp = false;
        // A controller that closed its socket is linked again by the library, which keeps what
        // is sent meanwhile; a second link of ours would be refused by it. Only when no try
        // follows is the link made anew, a while later, once the controller has let it go.
        m_optRelinkAt = GetDisk().Now() + std::chrono::milliseconds(RELINK_DELAY_MS);
        break;
    case ZMQ_EVENT_HANDSHAKE_SUCCEEDED:
        m_optRelinkAt.reset();
        WriteHeldMessages();
        if (m_bLinkedBefore)
            KR_LOG(QUILLMOOR, LVL_INFO,
                   "The controller is linked again; %zu messages sent while it was away go to it now.",
                   m_dequeSentWhileAway.size());
        m_bLinkUp = true;
        m_bLinkedBefore = true;
        m_dequeSentWhileAway.clear();
        break;
    default: // the library is linking again
        if (m_optRelinkAt)
        {
            m_optRelinkAt.reset();
            WriteHeldMessages();
        }
        break;
    }
}

bool CPocketServerGateway::RelinkIfDue()
{
    if (!m_optRelinkAt || GetDisk().Now() < *m_optRelinkAt)
        return true;
    m_optRelinkAt.reset();
    return Relink();
}

bool CPocketServerGateway::Relink()
{
    KR_LOG(QUILLMOOR, LVL_WARN, "The dropped link to the controller is not made again by itself; making a new one.");
    // On a new socket: the dropped link's socket might still hold on to it and refuse the next.
    std::unique_ptr<zmq::socket_t> spZmqSocket;
    std::unique_ptr<zmq::socket_t> spZmqMonitor;
    try
    {
        if (KR_CALL_FAILED(MakeControllerLink(*m_pZmqContext, m_strAddress, ++m_uLinks, spZmqSocket, spZmqMonitor)))
            return false;
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Caught an exception: %s", e.what());
        return false;
    }
    m_pZmqSocket = std::move(spZmqSocket);
    m_pZmqMonitor = std::move(spZmqMonitor);
    m_bControllerStalled = false;
    m_bLinkUp = false;
    // What the dropped link's socket took since the drop never leaves it: the new one sends it.
    for (MessageSentWhileAway& rMessage : m_dequeSentWhileAway)
        rMessage.bWritten = false;
    WriteHeldMessages();
    return true;
}

void CPocketServerGateway::WriteHeldMessages()
{
    for (auto it = m_dequeSentWhileAway.begin(); it != m_dequeSentWhileAway.end();)
    {
        if (it->bWritten)
            ++it;
        else if (WriteToSocket(it->strText, it->strDescription) == SendResult::Taken)
        {
            it->bWritten = true;
            ++it;
        }
        else
            it = m_dequeSentWhileAway.erase(it);
    }
}

void CPocketServerGateway::AwaitControllerForMessagesSentWhileAway()
{
    if (m_dequeSentWhileAway.empty())
        return;
    if (m_bDropping.load())
    {
        DropMessagesSentWhileAway("the pocket server's link closed while the controller was away");
        return;
    }
    KR_LOG(QUILLMOOR, LVL_INFO, "Waiting up to %d ms for the controller to come back; messages waiting for it: %zu.",
           CONTROLLER_RETURN_WAIT_MS, m_dequeSentWhileAway.size());
    const IDisk::Clock::time_point timeGiveUp = GetDisk().Now() + std::chrono::milliseconds(CONTROLLER_RETURN_WAIT_MS);
    while (!m_dequeSentWhileAway.empty() && !m_bDropping.load() && GetDisk().Now() < timeGiveUp)
    {
        if (!RelinkIfDue())
            break;
        zmq_pollitem_t objPollItem {m_pZmqMonitor->handle(), 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&objPollItem, 1, POLL_TIME_OUT_MS) < 0)
            break;
        ReadLinkEvents();
    }
    DropMessagesSentWhileAway(
        CKRString::FormatString("the controller did not come back for it within %d ms", CONTROLLER_RETURN_WAIT_MS)
            .c_str());
}

void CPocketServerGateway::DropMessagesSentWhileAway(const char* szReason)
{
    for (const MessageSentWhileAway& rMessage : m_dequeSentWhileAway)
        KR_LOG(QUILLMOOR, LVL_ERROR, "Dropped the %s: %s.", rMessage.strDescription.c_str(), szReason);
    m_dequeSentWhileAway.clear();
}

bool CPocketServerGateway::HandleCommand(std::string_view strCommand)
{
    if (KR_IS_NULL(m_spServer))
        return false;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Command: %s", PeerTextForLog(strCommand).c_str());
    CJSONObject objCommand;
    try
    {
        CJSONReader::Read(strCommand, objCommand);
    }
    catch (const CJSONException& e)
    {
        m_spServer->SendFormattedError("Invalid JSON command: %s", e.what());
        return true;
    }
    if (KR_CALL_FAILED(CPocketServerCommand::CreateAndExecute(objCommand, m_spServer.get())))
        return false;
    return true;
}

bool CPocketServerGateway::SendDispatchMessage(const std::shared_ptr<CPocketDispatchMessage>& spMsg)
{
    if (KR_HANDED_IN_NULL(spMsg))
        return false;
    if (std::this_thread::get_id() == m_idListenThread.load())
    {
        if (KR_CALL_FAILED(SendDispatchMessageInternal(spMsg)))
            return false;
        return true;
    }
    m_queueDispatchMessages.Push(spMsg);
    return true;
}

bool CPocketServerGateway::FlushQueuedDispatchMessages()
{
    // Elsewhere each message would only be queued again.
    if (std::this_thread::get_id() != m_idListenThread.load())
        return true;
    return SendQueuedDispatchMessages();
}

bool CPocketServerGateway::SendQueuedDispatchMessages()
{
    if (KR_IS_NULL(m_spServer))
        return false;
    std::shared_ptr<CPocketDispatchMessage> spMsg;
    while (m_queueDispatchMessages.TryPop(spMsg))
    {
        if (KR_IS_NULL(spMsg))
            continue;
        static_cast<void>(KR_CALL_FAILED(SendDispatchMessage(spMsg)));
    }
    return true;
}

CPocketServerGateway::SendResult CPocketServerGateway::WriteToSocket(const std::string& strText,
                                                                     const CKRString& strDescription)
{
    bool bSent = false;
    const bool bWasStalled = m_bControllerStalled;
    try
    {
        // The text alone, without a terminating zero; waits until the library has taken it, for
        // at most the send time-out. Once one has been dropped, later ones are not waited for
        // until the controller takes one again: a backlog of commands would otherwise cost the
        // time-out each.
        zmq::message_t zmqMsg(strText.data(), strText.size());
        bSent = m_pZmqSocket->send(zmqMsg, bWasStalled ? zmq::send_flags::dontwait : zmq::send_flags::none).has_value();
        m_bControllerStalled = !bSent;
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to send message: %s", e.what());
        return SendResult::Failed;
    }
    if (bSent)
        return SendResult::Taken;
    if (bWasStalled)
        KR_LOG(QUILLMOOR, LVL_ERROR, "Dropped the %s at once: the controller has taken nothing since the last drop.",
               strDescription.c_str());
    else
        KR_LOG(QUILLMOOR, LVL_ERROR,
               "Dropped the %s: the controller did not take it within %d ms (it has stopped reading).",
               strDescription.c_str(), SEND_TIME_OUT_MS);
    return SendResult::Dropped;
}

bool CPocketServerGateway::SendDispatchMessageInternal(const std::shared_ptr<CPocketDispatchMessage>& spMsg)
{
    if (KR_IS_NULL(m_pZmqSocket) || KR_HANDED_IN_NULL(spMsg) || KR_IS_NULL(m_spServer))
        return false;
    if (KR_CALL_FAILED(spMsg->PreSendExecute(m_spServer.get())))
        return false;
    CJSONObject objMsg;
    if (KR_CALL_FAILED(spMsg->ToJSON(objMsg)))
        return false;
    std::string strText;
    try
    {
        CJSONWriter::Write(objMsg, strText);
    }
    catch (const std::exception& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to write message to JSON: %s", e.what());
        return false;
    }
    const CKRString strDescription = spMsg->DescribeForLog();
    ReadLinkEvents();
    // While a new link may be due the message waits for whichever link comes; otherwise the
    // socket takes it, and until the controller is linked only holds it.
    bool bWritten = false;
    if (!m_optRelinkAt)
    {
        const SendResult eResult = WriteToSocket(strText, strDescription);
        if (eResult == SendResult::Failed)
            return false;
        bWritten = eResult == SendResult::Taken;
    }
    if (m_optRelinkAt || (bWritten && !m_bLinkUp))
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "The %s waits for the controller, which is away.", strDescription.c_str());
        m_dequeSentWhileAway.push_back({std::move(strText), strDescription, bWritten});
    }
    // A dropped message counts as handed over: what follows it (the exit after pocket_suspended)
    // happens, and a status change stands, as if the controller had read it.
    if (KR_CALL_FAILED(spMsg->PostSendExecute(m_spServer.get())))
        return false;
    return true;
}
