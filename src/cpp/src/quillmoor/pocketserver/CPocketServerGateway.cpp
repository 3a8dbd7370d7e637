/*
 * Builds a pocket server and its controller link and drives them from one listen thread. Create
 * makes the server, sets its wait limits and opens the link; the constructor then starts the
 * thread, which attaches itself to the server as its gateway. Dispatch messages sent on the listen
 * thread go straight out; those from other threads wait in a locked queue that each pass empties.
 * The destructor stops and joins the thread before detaching from the server and closing the link.
 */
#include "quillmoor/pocketserver/CPocketServerGateway.h"

#include "krcommon/PeerTextForLog.h"
#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/pocketserver/CControllerLink.h"
#include "quillmoor/pocketserver/CPocketDispatchMessage.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"

#include <chrono>
#include <exception>
#include <string>

namespace {

// The pocket information is refreshed when more than this has passed.
constexpr std::chrono::seconds POCKET_INFO_INTERVAL(1);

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

// The thread starts before the constructor body runs and before Create holds the gateway. If
// starting it throws, Create catches the exception and returns empty.
CPocketServerGateway::CPocketServerGateway(const std::shared_ptr<CPocketServer>& spServer,
                                           std::unique_ptr<CControllerLink> spLink)
    : m_spServer(spServer), m_pLink(std::move(spLink)), m_objListenThread(&CPocketServerGateway::RunListenThread, this)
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
    std::unique_ptr<CControllerLink> spLink = CControllerLink::Create(nPort);
    if (KR_CREATION_FAILED(spLink.get()))
        return nullptr;
    std::shared_ptr<CPocketServerGateway> spGateway;
    try
    {
        // Plain new is used because the constructor is private, which make_shared cannot reach.
        spGateway.reset(new CPocketServerGateway(spServer, std::move(spLink)));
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
    // m_bDropping is set before the loop is told to end. That way AwaitController, which runs
    // after the last pass, sees it and does not wait for an away controller.
    m_bDropping.store(true);
    m_bShouldRun.store(false);
    if (m_objListenThread.joinable())
        m_objListenThread.join();
    if (m_spServer)
    {
        static_cast<void>(KR_CALL_FAILED(m_spServer->DetachGateway()));
        m_spServer.reset();
    }
    m_pLink.reset();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Messages still queued are dropped unsent.
}

void CPocketServerGateway::RunListenThread()
{
    // Declared first, so m_bEnded is set only after everything else in the thread has run,
    // including the final send and AwaitController.
    const CEndedFlag objEnded(m_bEnded);
    // Published before the attach and the first pass, so calls to SendDispatchMessage made on this
    // thread send at once instead of queueing.
    m_idListenThread.store(std::this_thread::get_id());
    if (KR_IS_NULL(m_pLink) || KR_IS_NULL(m_spServer))
        return;
    if (KR_CALL_FAILED(m_spServer->AttachGateway(this)))
        return;
    IDisk::Clock::time_point timeLastRefresh = GetDisk().Now();
    while (m_bShouldRun.load())
    {
        // A FAILED status, whether set on an earlier pass or by the server, ends the loop here.
        // The continue goes back to the loop condition, which is now false.
        if (m_spServer->GetStatus() == POCKET_SERVER_STATUS_FAILED)
        {
            m_bShouldRun.store(false);
            continue;
        }
        if (KR_CALL_FAILED(m_spServer->UpdatePocketServer()))
        {
            // Marking the failure lets the check at the top of the next pass end the loop.
            m_spServer->SetPocketStatus(POCKET_SERVER_STATUS_FAILED);
            continue;
        }
        static_cast<void>(KR_CALL_FAILED(SendQueuedDispatchMessages()));
        // Sending a message can stop the loop, as the exit after pocket_suspended does. The
        // refresh and the wait are then skipped, and the final send below still runs.
        if (!m_bShouldRun.load())
            break;
        const IDisk::Clock::time_point timeNow = GetDisk().Now();
        // The refresh needs strictly more than one second. With the last refresh at 0 ms, a pass
        // at 1000 ms does not refresh, while one at 1100 ms does.
        if (timeNow - timeLastRefresh > POCKET_INFO_INTERVAL)
        {
            static_cast<void>(KR_CALL_FAILED(m_spServer->UpdatePocketInfo()));
            timeLastRefresh = timeNow;
        }
        const CControllerLink::WaitResult eWaited =
            m_pLink->WaitForCommands(POLL_TIME_OUT_MS, [this](std::string_view strCommand) {
                static_cast<void>(KR_CALL_FAILED_NAMED(HandleCommand(strCommand), "HandleCommand(zmqCommand)"));
            });
        // A lost controller ends the loop normally, so the final send and the wait for the
        // controller still run.
        if (eWaited == CControllerLink::WaitResult::Lost)
            m_bShouldRun.store(false);
        // A failed wait ends the thread at once, without the final send.
        if (eWaited == CControllerLink::WaitResult::Failed)
        {
            m_bShouldRun.store(false);
            m_pLink->DropWaiting("the link to the controller failed");
            return;
        }
    }
    static_cast<void>(KR_CALL_FAILED(SendQueuedDispatchMessages()));
    m_pLink->AwaitController(m_bDropping);
}

bool CPocketServerGateway::HandleCommand(std::string_view strCommand)
{
    if (KR_IS_NULL(m_spServer))
        return false;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Command: %s", PeerTextForLog(strCommand).c_str());
    CJSONObject objCommand;
    try
    {
        // Text that is not JSON is answered with an error message and counts as handled. Only a
        // failure to make or execute a command returns false.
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
    // Before the listen thread has published its id, no caller matches, so every message is
    // queued.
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
    // Runs only on the listen thread (FlushQueuedDispatchMessages checks this), so
    // SendDispatchMessage sends each popped message at once rather than queueing it again. A
    // failed send drops that message and the loop goes on; the result is true regardless.
    while (m_queueDispatchMessages.TryPop(spMsg))
    {
        if (KR_IS_NULL(spMsg))
            continue;
        static_cast<void>(KR_CALL_FAILED(SendDispatchMessage(spMsg)));
    }
    return true;
}

bool CPocketServerGateway::SendDispatchMessageInternal(const std::shared_ptr<CPocketDispatchMessage>& spMsg)
{
    if (KR_IS_NULL(m_pLink) || KR_HANDED_IN_NULL(spMsg) || KR_IS_NULL(m_spServer))
        return false;
    // A PreSendExecute failure sends nothing and skips PostSendExecute.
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
    if (KR_CALL_FAILED(m_pLink->Send(strText, spMsg->DescribeForLog())))
        return false;
    // A dropped message counts as handed over: what follows it (the exit after pocket_suspended)
    // happens, and a status change stands, as if the controller had read it.
    if (KR_CALL_FAILED(spMsg->PostSendExecute(m_spServer.get())))
        return false;
    return true;
}
