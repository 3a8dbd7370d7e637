#pragma once
// Links one pocket server to its controlling peer through the controller link, with one listen
// thread that does all the link's work. Each pass advances the server's status, sends the
// dispatch messages other threads queued, refreshes the pocket information once a second, waits
// up to 100 ms for commands and executes every command that arrived. The loop ends when the server
// stops, suspends or fails, or when the gateway is dropped; the link is then given a while to
// hand an away controller what it may not have.

#include "krcommon/CKRString.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/IPocketServerGateway.h"
#include "quillmoor/services/CLockedQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

class CControllerLink;
class CLibrarianBase;
class CPocketDispatchMessage;

class CPocketServerGateway : public IPocketServerGateway
{
public:
    static constexpr long POLL_TIME_OUT_MS = 100;

    // A new gateway with its listen thread started; empty for a port of 0 or below, without a
    // librarian, when the pocket server cannot be made or the link cannot connect. The server
    // has the given limits on its waits from the start.
    static std::shared_ptr<CPocketServerGateway>
    Create(std::int32_t nPort, const std::shared_ptr<CLibrarianBase>& spLibrarian, const CKRString& strMemCacheAddress,
           const CPocketServer::ExtensionTimeLimits& rLimits = CPocketServer::ExtensionTimeLimits());
    // Ends the loop, joins the thread, lets the server go and closes the link.
    ~CPocketServerGateway() override;
    CPocketServerGateway(const CPocketServerGateway&) = delete;
    CPocketServerGateway& operator=(const CPocketServerGateway&) = delete;

    bool SendDispatchMessage(const std::shared_ptr<CPocketDispatchMessage>& spMsg) override;
    bool FlushQueuedDispatchMessages() override;
    void StopListenLoop() override { m_bShouldRun.store(false); }

    // Whether the listen thread has ended; it is not started again.
    bool HasEnded() const { return m_bEnded.load(); }
    const std::shared_ptr<CPocketServer>& GetServer() const { return m_spServer; }

private:
    CPocketServerGateway(const std::shared_ptr<CPocketServer>& spServer, std::unique_ptr<CControllerLink> spLink);

    void RunListenThread();
    // One received message's text: a command, or a pocket_error for text that is not one.
    bool HandleCommand(std::string_view strCommand);
    bool SendQueuedDispatchMessages();
    bool SendDispatchMessageInternal(const std::shared_ptr<CPocketDispatchMessage>& spMsg);

    std::shared_ptr<CPocketServer> m_spServer;
    std::unique_ptr<CControllerLink> m_pLink; // the listen thread's alone
    std::atomic<bool> m_bShouldRun {true};
    // The gateway is being dropped: no wait for an away controller.
    std::atomic<bool> m_bDropping {false};
    std::atomic<bool> m_bEnded {false};
    std::atomic<std::thread::id> m_idListenThread {};
    CLockedQueue<std::shared_ptr<CPocketDispatchMessage>> m_queueDispatchMessages;
    std::thread m_objListenThread; // last: it starts once everything above is set
};
