/*
 * Builds and tears down the pocket server and runs its early life. StartPocket moves it from INIT
 * to DOWNLOADING. Each UpdatePocketServer pass then starts and polls the download thread, moves
 * DOWNLOADED on to LAUNCHING, and calls LaunchPocket on the pass after that. The download thread
 * reports through DownloadStatusCallback into the download status, under its own lock, and the
 * listen thread reads it on its next pass. Every status and message reaches the gateway under the
 * recursive dispatch lock, and sending STOPPED closes dispatch for good. The pocket and the queue
 * are read and queued on under the pocket lock, and the destructor takes them out under it before
 * letting them go.
 */
#include "quillmoor/pocketserver/CPocketServer.h"

#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketOperSave.h"
#include "quillmoor/pocketserver/CPocketDispatchMsg_PocketError.h"
#include "quillmoor/pocketserver/CPocketDispatchMsg_PocketStatus.h"
#include "quillmoor/pocketserver/CPocketDispatchMsg_RequestSuspend.h"
#include "quillmoor/pocketserver/CPocketSaveSuspender_Server.h"
#include "quillmoor/pocketserver/IPocketServerGateway.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeInstallCWProductRef.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"

#include <cstdarg>
#include <new>

// The suspender gets this before the body runs. The memcache connection is attempted here, with
// Create checking it afterwards.
CPocketServer::CPocketServer(const std::shared_ptr<CLibrarianBase>& spLibrarian,
                             const CKRString& strMemCacheAddress)
    : m_spLibrarian(spLibrarian), m_spPocketSuspender(CPocketSaveSuspender_Server::Create(this)),
      m_objMemCache(strMemCacheAddress)
{
}

std::shared_ptr<CPocketServer> CPocketServer::Create(const std::shared_ptr<CLibrarianBase>& spLibrarian,
                                                     const CKRString& strMemCacheAddress)
{
    if (KR_HANDED_IN_NULL(spLibrarian))
        return nullptr;
    // The constructor is private, so the server is built with nothrow new and handed straight to
    // the shared_ptr. A failed allocation leaves it empty, and the next check catches that.
    std::shared_ptr<CPocketServer> spPocketServer(new (std::nothrow) CPocketServer(spLibrarian, strMemCacheAddress));
    if (KR_CREATION_FAILED(spPocketServer))
        return nullptr;
    // A server that cannot publish its information is not returned: spPocketServer goes out of
    // scope here and runs the destructor on the half-made server.
    if (!spPocketServer->m_objMemCache.IsConnected())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Pocket server failed to connect to memcache at address %s",
               strMemCacheAddress.c_str());
        return nullptr;
    }
    return spPocketServer;
}

CPocketServer::~CPocketServer()
{
    // The download thread writes the download status: it goes before the status does.
    m_objDownloadThread.Stop();
    // Clearing the back pointer first means a save or suspend that reaches the suspender from an
    // extension thread from now on finds no server, even while something else still holds the
    // suspender.
    if (m_spPocketSuspender)
        m_spPocketSuspender->ClearPocketServer();
    m_spPocketSuspender.reset();
    m_jObjPocketExtraData = CJSONObject();
    std::shared_ptr<CQuillmoorOperationQueue> spQueue;
    CRefPtr<CPocket> spPocket;
    {
        // The queue and the pocket are moved out under the pocket lock, so GetPocket,
        // GetOperationQueue and QueueOperation running meanwhile see null. They are let go outside
        // the lock, so no lock is held while the queue's worker is joined.
        std::lock_guard<std::mutex> lock(m_mutexPocket);
        spQueue = std::move(m_spOperQueue);
        m_spOperQueue.reset();
        spPocket = m_spPocket;
        m_spPocket.Reset();
    }
    // The queue's worker is joined before the pocket goes.
    spQueue.reset();
    {
        // KeepGivenUpSave fills this vector under the saves lock, so it is emptied under the same
        // lock, and before the last pocket reference is dropped.
        std::lock_guard<std::mutex> lock(m_mutexSaves);
        m_vecGivenUpSaves.clear();
    }
    spPocket.Reset();
}

void CPocketServer::SetExtensionTimeLimits(const ExtensionTimeLimits& rLimits)
{
    // Each limit is its own atomic, so a wait reads one limit whole; the three are stored one
    // after another, not as one unit.
    m_nServerStartLimitMs.store(rLimits.tdServerStart.count());
    m_nServerStopLimitMs.store(rLimits.tdServerStop.count());
    m_nOperationLimitMs.store(rLimits.tdOperation.count());
}

CPocketServer::ExtensionTimeLimits CPocketServer::GetExtensionTimeLimits() const
{
    ExtensionTimeLimits objLimits;
    objLimits.tdServerStart = std::chrono::milliseconds(m_nServerStartLimitMs.load());
    objLimits.tdServerStop = std::chrono::milliseconds(m_nServerStopLimitMs.load());
    objLimits.tdOperation = std::chrono::milliseconds(m_nOperationLimitMs.load());
    return objLimits;
}

bool CPocketServer::AttachGateway(IPocketServerGateway* pGateway)
{
    if (KR_HANDED_IN_NULL(pGateway))
        return false;
    // Replaces any gateway already attached; only null is refused.
    m_pGateway.store(pGateway);
    return true;
}

bool CPocketServer::DetachGateway()
{
    // After this, SendDispatchMessageLocked fails with a null-gateway line. SetPocketStatus still
    // stores the status but returns false.
    m_pGateway.store(nullptr);
    return true;
}

CRefPtr<CPocket> CPocketServer::GetPocket() const
{
    std::lock_guard<std::mutex> lock(m_mutexPocket);
    // The copy is taken under the lock, so the caller holds its own counted reference even if the
    // destructor resets m_spPocket right after.
    return m_spPocket;
}

std::shared_ptr<CQuillmoorOperationQueue> CPocketServer::GetOperationQueue() const
{
    std::lock_guard<std::mutex> lock(m_mutexPocket);
    return m_spOperQueue;
}

bool CPocketServer::HasOperationQueue() const
{
    std::lock_guard<std::mutex> lock(m_mutexPocket);
    return m_spOperQueue != nullptr;
}

bool CPocketServer::QueueOperation(CQuillmoorOperation* pOperation, bool bForget)
{
    std::lock_guard<std::mutex> lock(m_mutexPocket);
    if (m_spOperQueue == nullptr)
    {
        // With bForget the caller has handed over its hold, so the operation is released even
        // though no queue takes it. Without bForget the caller keeps its hold.
        if (bForget && pOperation != nullptr)
            pOperation->Release();
        return false;
    }
    // The call is made under the pocket lock, so the destructor cannot take the queue away between
    // the null check and the queueing.
    return bForget ? m_spOperQueue->QueueAndForgetOperation(pOperation) : m_spOperQueue->QueueOperation(pOperation);
}

bool CPocketServer::SetPocketStatus(POCKET_SERVER_STATUS eStatus)
{
    // What other threads queued before STOPPED goes out before it: first without the lock, as a
    // message's post-send step may wait on the game (pocket_suspended stops its server), then
    // under it, for what came meanwhile.
    const bool bStopped = eStatus == POCKET_SERVER_STATUS_STOPPED;
    // Loaded once, so both flushes use the same gateway even if it is detached meanwhile.
    IPocketServerGateway* pGateway = m_pGateway.load();
    // A failed flush is only logged; the status change goes on.
    if (bStopped && pGateway != nullptr &&
        KR_CALL_FAILED_NAMED(pGateway->FlushQueuedDispatchMessages(), "m_pGateway->FlushQueuedDispatchMessages()"))
    {
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutexDispatch);
    // STOPPED is the last word: nothing changes the status after it.
    if (m_bDispatchClosed)
    {
        KR_LOG(QUILLMOOR, LVL_WARN, "Status %s not taken: the pocket server has stopped", ToString(eStatus));
        return false;
    }
    // Once STOPPING is out, the controller hears of no other status than the stop's end: a late
    // suspend or a failed download must not seem to undo the stop.
    if (!bStopped && m_eStatus.load() == POCKET_SERVER_STATUS_STOPPING)
    {
        KR_LOG(QUILLMOOR, LVL_WARN, "Status %s not taken: the pocket server is stopping", ToString(eStatus));
        return false;
    }
    // Example: DOWNLOADING arriving while the status is STOPPING is refused by the check above,
    // and m_eStatus stays STOPPING. STOPPED passes both checks and is stored here.
    m_eStatus.store(eStatus);
    if (bStopped && pGateway != nullptr &&
        KR_CALL_FAILED_NAMED(pGateway->FlushQueuedDispatchMessages(), "m_pGateway->FlushQueuedDispatchMessages()"))
    {
    }
    const bool bSent = SendDispatchMessageLocked(CPocketDispatchMsg_PocketStatus::Create(eStatus));
    // Dispatch closes even when the STOPPED message fails to send, so STOPPED is the last message
    // attempted either way.
    if (bStopped)
        m_bDispatchClosed = true;
    if (KR_CALL_FAILED_NAMED(bSent, "SendDispatchMessage(CPocketDispatchMsg_PocketStatus::Create(eStatus))"))
        return false;
    return true;
}

bool CPocketServer::SendDispatchMessage(const std::shared_ptr<CPocketDispatchMessage>& spMsg)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutexDispatch);
    return SendDispatchMessageLocked(spMsg);
}

// The caller holds m_mutexDispatch. Checking the closed flag here means every path, including
// SendDispatchMessage, refuses messages once STOPPED has been handled.
bool CPocketServer::SendDispatchMessageLocked(const std::shared_ptr<CPocketDispatchMessage>& spMsg)
{
    if (KR_HANDED_IN_NULL(spMsg))
        return false;
    if (m_bDispatchClosed)
    {
        KR_LOG(QUILLMOOR, LVL_WARN, "Message %s not sent: the pocket server has stopped", spMsg->GetTypeName());
        return false;
    }
    IPocketServerGateway* pGateway = m_pGateway.load();
    if (KR_IS_NULL_NAMED(pGateway, "m_pGateway"))
        return false;
    if (KR_CALL_FAILED_NAMED(pGateway->SendDispatchMessage(spMsg), "m_pGateway->SendDispatchMessage(spMsg)"))
        return false;
    return true;
}

bool CPocketServer::SendError(const CKRString& rStrErrorMessage)
{
    // The log gets the text through PeerTextForLog, while the peer gets it as given. The log line
    // is written even when the send then fails.
    KR_LOG(QUILLMOOR, LVL_ERROR, "Server Error: %s", PeerTextForLog(rStrErrorMessage.View()).c_str());
    if (KR_CALL_FAILED(SendDispatchMessage(CPocketDispatchMsg_PocketError::Create(rStrErrorMessage))))
        return false;
    return true;
}

bool CPocketServer::SendFormattedError(const char* szFormat, ...)
{
    // The printf-style format attribute on the declaration checks the arguments against szFormat
    // at compile time.
    va_list args;
    va_start(args, szFormat);
    const CKRString strError = CKRString::FormatStringV(szFormat, args);
    va_end(args);
    return SendError(strError);
}

bool CPocketServer::SetPocketExtraData(const CJSONObject& jObjExtraData)
{
    // GetPocketExtraData hands out a reference to this same object, so passing it back in is
    // possible; copying it onto itself is skipped.
    if (&jObjExtraData != &m_jObjPocketExtraData)
        m_jObjPocketExtraData = jObjExtraData;
    return true;
}

bool CPocketServer::RequestSuspend(const boost::posix_time::ptime* pAutoResumeTime)
{
    // pAutoResumeTime is passed through as it is; null means no resume time.
    if (KR_CALL_FAILED(SendDispatchMessage(CPocketDispatchMsg_RequestSuspend::Create(pAutoResumeTime))))
        return false;
    return true;
}

bool CPocketServer::StartPocket(const CPocketServerStartInfo& rStartInfo)
{
    // The download needs the librarian, so a start without the librarian or the suspender is
    // refused before the status moves.
    if (KR_IS_NULL(m_spLibrarian) || KR_IS_NULL(m_spPocketSuspender))
        return false;
    if (KR_IS_FALSE(m_eStatus == POCKET_SERVER_STATUS_INIT))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Already running a pocket.");
        return true;
    }
    // In INIT neither a pocket nor a queue should exist yet; if either does, the start is refused
    // with false.
    if (KR_IS_FALSE(GetPocket().Get() == nullptr) || KR_IS_FALSE(GetOperationQueue() == nullptr))
        return false;
    // If the status message fails to send, DOWNLOADING is still stored, but the start info below
    // is not.
    if (KR_CALL_FAILED(SetPocketStatus(POCKET_SERVER_STATUS_DOWNLOADING)))
        return false;
    m_objStartInfo = rStartInfo;
    return true;
}

bool CPocketServer::UpdatePocketServer()
{
    switch (m_eStatus.load())
    {
    case POCKET_SERVER_STATUS_DOWNLOADING:
        if (KR_CALL_FAILED(DownloadContent()))
            return false;
        return true;
    // The launch itself happens on the following pass, once the status reads LAUNCHING. A refused
    // status change is only logged, and the pass still returns true.
    case POCKET_SERVER_STATUS_DOWNLOADED:
        static_cast<void>(KR_CALL_FAILED(SetPocketStatus(POCKET_SERVER_STATUS_LAUNCHING)));
        return true;
    case POCKET_SERVER_STATUS_LAUNCHING:
        if (KR_CALL_FAILED(LaunchPocket()))
            return false;
        return true;
    // Any other status needs nothing from a pass.
    default:
        return true;
    }
}

bool CPocketServer::DownloadContent()
{
    // The thread is started on the first DOWNLOADING pass, and later passes only poll it. The
    // request delay is read at this point, so SetRequestDelay affects only threads started
    // afterwards.
    if (!m_objDownloadThread.IsStarted())
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Starting download thread.");
        const CCWProductRef objProductRef =
            CCWProductRef::CreatePlayableHash(m_objStartInfo.GetProductName(), m_objStartInfo.GetPlayableHash());
        if (KR_CALL_FAILED_NAMED(
                m_objDownloadThread.Start(m_spLibrarian,
                                          CLibrarianReq_AuthorizeInstallCWProductRef::Create(
                                              objProductRef, m_objStartInfo.GetCWConnectData(),
                                              m_objStartInfo.ForceUpdate()),
                                          &CPocketServer::DownloadStatusCallback, this, MAX_LIBRARIAN_RETRY_COUNT,
                                          std::chrono::microseconds(m_nRequestDelayUs.load())),
                "m_objDownloadThread.Start(m_spLibrarian, CLibrarianReq_AuthorizeInstallCWProductRef::Create( "
                "objProductRef, m_objStartInfo.GetCWConnectData(), m_objStartInfo.ForceUpdate()), "
                "&CPocketServer::DownloadStatusCallback, this, MAX_LIBRARIAN_RETRY_COUNT, TIME_REQUEST_DELAY)"))
            return false;
    }
    CChangePlanStatus objStatus;
    // A failed read is ignored; objStatus then keeps its default state, which is not FINISHED.
    static_cast<void>(KR_CALL_FAILED(GetDownloadProgress(objStatus)));
    // Only FINISHED moves the status on. ERROR is handled by the callback, which sets FAILED from
    // the download thread. The pass returns true even when the status change is refused.
    if (objStatus.GetState() == CHANGE_STATE_FINISHED &&
        KR_CALL_FAILED(SetPocketStatus(POCKET_SERVER_STATUS_DOWNLOADED)))
    {
    }
    return true;
}

bool CPocketServer::DownloadStatusCallback(void* pvPocketServer, const CChangePlanStatus& rStatus)
{
    CPocketServer* pPocketServer = static_cast<CPocketServer*>(pvPocketServer);
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    // The progress is stored for every state, so the listen thread's next pass sees FINISHED.
    static_cast<void>(KR_CALL_FAILED(pPocketServer->SetDownloadProgress(rStatus)));
    switch (rStatus.GetState())
    {
    // FINISHED and ERROR return false, while every other state returns true.
    case CHANGE_STATE_FINISHED:
        return false;
    case CHANGE_STATE_ERROR:
        // Runs on the download thread; SetPocketStatus refuses FAILED once STOPPING or STOPPED has
        // been set.
        static_cast<void>(KR_CALL_FAILED(pPocketServer->SetPocketStatus(POCKET_SERVER_STATUS_FAILED)));
        return false;
    default:
        return true;
    }
}

bool CPocketServer::SetDownloadProgress(const CChangePlanStatus& rStatus)
{
    std::lock_guard<std::mutex> lock(m_mutexDownloadStatus);
    // The status is copied whole under the lock, so a pass reading it never sees half an update.
    m_objDownloadStatus = rStatus;
    return true;
}

bool CPocketServer::GetDownloadProgress(CChangePlanStatus& rStatus)
{
    std::lock_guard<std::mutex> lock(m_mutexDownloadStatus);
    rStatus = m_objDownloadStatus;
    return true;
}
