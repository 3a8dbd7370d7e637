#pragma once
// Hosts one pocket for a controlling peer. Driven by the gateway's listen thread: each pass
// advances the status (download through a librarian petition, then the launch), each command
// calls one operation. Reports to the peer through dispatch messages handed to the gateway,
// and publishes its pocket information to memcached.
//
// Threads: the listen thread runs the passes, the commands and the information updates; the
// download thread reports the petition's status (under the download-status lock); the
// operation queue's worker runs saves and suspends; the extension's threads reach the save
// suspender. The status, the gateway pointer and the pocket and queue references are shared
// among them (atomic, or under the pocket lock).

#include "krcommon/CKRString.h"
#include "krcommon/CRefPtr.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/pocketserver/CMemCacheConnection.h"
#include "quillmoor/pocketserver/CPocketServerStartInfo.h"
#include "quillmoor/pocketserver/PocketServerStatus.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianPetitionRequestThread.h"
#include "quillmoor/services/COwnerHandle.h"
#include "quillmoor/services/CQuillmoorOperation.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CLibrarianBase;
class CPocket;
class CPocketDispatchMessage;
class CPocketOperSave;
class CPocketSaveSuspender_Server;
class CQuillmoorOperation;
class CQuillmoorOperationQueue;
class IPocketServerGateway;

class CPocketServer
{
public:
    // Retries the download thread is given.
    static constexpr std::int32_t MAX_LIBRARIAN_RETRY_COUNT = 12;
    // Time between the download thread's status polls.
    static constexpr std::chrono::microseconds TIME_REQUEST_DELAY {3000000};

    // How long the server waits on its extension: for the game server to run once started, to
    // stop once told to, and for a session or attribute operation to end (on the listen thread,
    // so well within the pocket information's 10 s expiry). Past a limit the command gives up
    // on the extension and goes on.
    struct ExtensionTimeLimits
    {
        std::chrono::milliseconds tdServerStart {std::chrono::minutes(5)};
        std::chrono::milliseconds tdServerStop {std::chrono::minutes(1)};
        std::chrono::milliseconds tdOperation {std::chrono::seconds(5)};
    };

    // Empty without a librarian, and when memcached cannot be reached at the address.
    static std::shared_ptr<CPocketServer> Create(const std::shared_ptr<CLibrarianBase>& spLibrarian,
                                                 const CKRString& strMemCacheAddress);
    // Stops the download thread first; sends nothing.
    ~CPocketServer();
    CPocketServer(const CPocketServer&) = delete;
    CPocketServer& operator=(const CPocketServer&) = delete;

    bool AttachGateway(IPocketServerGateway* pGateway);
    bool DetachGateway();

    // start_pocket: from INIT to DOWNLOADING; in any other status only logged, and true.
    bool StartPocket(const CPocketServerStartInfo& rStartInfo);
    // One pass of the listen thread; false makes the gateway set FAILED.
    bool UpdatePocketServer();
    // Waits (bounded) for the saves under way, so that they are reported before STOPPED; those
    // given up are rescued once the game server has stopped. After STOPPED nothing more is sent.
    bool StopPocket();
    // Before READY (from the start on) the suspend is held and carried out once READY.
    bool SuspendPocket();
    // pAutoResumeTime may be null.
    bool RequestSuspend(const boost::posix_time::ptime* pAutoResumeTime);
    // The save command: a save reported to nobody but the peer.
    bool SavePocket();
    // A queued save, with the caller's hold (it calls Release), or null.
    COwnerHandle<CQuillmoorOperation> SavePocket(std::int32_t nSaveID);
    // After pocket_suspended went out: the game server stops and the listen loop ends.
    bool Exit();
    // Whether Exit has run: the server ended after a finished suspend.
    bool HasExited() const { return m_bHasExited.load(); }

    bool AddUserSession(const CKRString& rStrSessionToken, const CKRString& rStrUserName);
    bool RemoveUserSession(const CKRString& rStrSessionToken);
    bool SetServerAttribute(const CKRString& rStrAttrName, const CKRString& rStrValue);
    bool SetUserAttribute(const CKRString& rStrSessionToken, const CKRString& rStrAttrName,
                          const CKRString& rStrValue);

    // Stores the status (that stands whatever follows), then sends pocket_status. After STOPPING
    // only STOPPED is taken, after STOPPED nothing: false, with a line.
    bool SetPocketStatus(POCKET_SERVER_STATUS eStatus);
    bool SendDispatchMessage(const std::shared_ptr<CPocketDispatchMessage>& spMsg);
    // Logs the text and sends it to the peer as pocket_error.
    bool SendError(const CKRString& rStrErrorMessage);
    bool SendFormattedError(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    bool SetPocketExtraData(const CJSONObject& jObjExtraData);

    // Builds the pocket information and stores it in memcached; true without doing anything in INIT.
    bool UpdatePocketInfo();
    bool GetPocketInfoAsJSON(CJSONObject& rJSONPocketInfo);

    // A new counted reference to the running pocket, or null.
    CRefPtr<CPocket> GetPocket() const;
    std::shared_ptr<CQuillmoorOperationQueue> GetOperationQueue() const;
    bool HasOperationQueue() const;
    // Queues on the server's queue (and, with bForget, lets go of the operation) without taking
    // a reference to the queue: a reference dropped last on the queue's own worker would make
    // the worker join itself. False without a queue or when the queue refuses.
    bool QueueOperation(CQuillmoorOperation* pOperation, bool bForget);
    POCKET_SERVER_STATUS GetStatus() const { return m_eStatus.load(); }
    const CPocketServerStartInfo& GetStartInfo() const { return m_objStartInfo; }
    const std::shared_ptr<CPocketSaveSuspender_Server>& GetSaveSuspender() const { return m_spPocketSuspender; }
    const CJSONObject& GetPocketExtraData() const { return m_jObjPocketExtraData; }

    // A save of this server's (save or suspend) begins only while no stop is under way: false,
    // with a line, once one is. Every begun save ends with EndServerSave.
    bool BeginServerSave();
    void EndServerSave();
    // Set when a stop stopped waiting for the saves under way: they are given up.
    bool AreSavesAbandoned() const { return m_bSavesAbandoned.load(); }
    // A save given up by the stop, whose folder the game may still be writing into: the stop
    // rescues it once the game server has stopped (or was given up on), at once when past that.
    void KeepGivenUpSave(COwnerHandle<CPocketOperSave> spSave);
    // How long a stop waits for the saves under way before it gives them up.
    static constexpr std::chrono::seconds SAVE_END_WAIT {10};
    // How long it then waits for the given-up saves to end.
    static constexpr std::chrono::seconds ABANDONED_SAVE_END_WAIT {5};

    // The download thread's callback; pPocketServer is the server.
    static bool DownloadStatusCallback(void* pPocketServer, const CChangePlanStatus& rStatus);
    bool SetDownloadProgress(const CChangePlanStatus& rStatus);
    bool GetDownloadProgress(CChangePlanStatus& rStatus);

    // The time between status polls of a download thread started from now on.
    void SetRequestDelay(std::chrono::microseconds tdDelay) { m_nRequestDelayUs.store(tdDelay.count()); }

    // The limits of the waits that begin from now on.
    void SetExtensionTimeLimits(const ExtensionTimeLimits& rLimits);
    ExtensionTimeLimits GetExtensionTimeLimits() const;
    // Whether a stop (or the exit) gave up waiting on a game server that still ran.
    bool HasServerNeverStopped() const { return m_bServerNeverStopped.load(); }

private:
    CPocketServer(const std::shared_ptr<CLibrarianBase>& spLibrarian, const CKRString& strMemCacheAddress);

    bool DownloadContent();
    bool LaunchPocket();
    // CPocketServer_Launch.cpp: the product, its playable, the queue and the pocket.
    bool CreatePocket();
    // The shared end of the session and attribute operations: waits for the extension's
    // operation and reports a failure to the peer.
    bool FinishSessionOperation(void* pvOperation, const CKRString& strErrorText);
    bool IsReadyForSessions();
    bool QueueSuspend();
    // Closes the way to new saves and waits for those under way to end; those still under way
    // past SAVE_END_WAIT are given up.
    void EndSavesForStop();
    // Packs and removes the folders of the saves given up, for a stop whose game server is done.
    void RescueGivenUpSaves();
    bool SendDispatchMessageLocked(const std::shared_ptr<CPocketDispatchMessage>& spMsg);
    // Stops the pocket's game server and waits for it within its limit; a server still running
    // past the limit is logged and remembered.
    void StopServerWithin(CPocket& rPocket);

    std::atomic<IPocketServerGateway*> m_pGateway {nullptr};
    std::shared_ptr<CLibrarianBase> m_spLibrarian;
    std::shared_ptr<CPocketSaveSuspender_Server> m_spPocketSuspender;
    CMemCacheConnection m_objMemCache;
    std::atomic<POCKET_SERVER_STATUS> m_eStatus {POCKET_SERVER_STATUS_INIT};
    CPocketServerStartInfo m_objStartInfo;
    std::atomic<std::int64_t> m_nRequestDelayUs {TIME_REQUEST_DELAY.count()};
    CLibrarianPetitionRequestThread m_objDownloadThread;
    std::mutex m_mutexDownloadStatus;
    CChangePlanStatus m_objDownloadStatus;
    mutable std::mutex m_mutexPocket;
    CRefPtr<CPocket> m_spPocket;
    std::shared_ptr<CQuillmoorOperationQueue> m_spOperQueue;
    CJSONObject m_jObjPocketExtraData;
    std::atomic<bool> m_bHasExited {false};
    // A suspend_pocket that came before READY; the listen thread's alone.
    bool m_bSuspendWhenReady = false;
    std::mutex m_mutexSaves;
    std::condition_variable m_conditionSaves;
    int m_nSavesUnderWay = 0;
    bool m_bSavesClosed = false;
    std::atomic<bool> m_bSavesAbandoned {false};
    // Under the saves lock, as the count and the closing above.
    std::vector<COwnerHandle<CPocketOperSave>> m_vecGivenUpSaves;
    bool m_bGivenUpSavesRescued = false;
    // Held while a message is handed to the gateway; set once STOPPED is sent, after which
    // nothing more is.
    std::recursive_mutex m_mutexDispatch;
    bool m_bDispatchClosed = false;
    std::atomic<std::int64_t> m_nServerStartLimitMs {ExtensionTimeLimits().tdServerStart.count()};
    std::atomic<std::int64_t> m_nServerStopLimitMs {ExtensionTimeLimits().tdServerStop.count()};
    std::atomic<std::int64_t> m_nOperationLimitMs {ExtensionTimeLimits().tdOperation.count()};
    std::atomic<bool> m_bServerNeverStopped {false};
    // When the pocket's game server was started; the listen thread's alone.
    std::chrono::steady_clock::time_point m_timeServerStarted;
};
