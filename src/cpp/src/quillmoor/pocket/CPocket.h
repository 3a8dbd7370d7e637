#pragma once
// One game session run through a game extension: the content it plays, the launch data the
// extension is given, and the handles of the client and server the extension runs for it.
// The pocket has no lock of its own: the codes are atomic and the save suspender is locked,
// since the extension's threads reach them through the host callbacks; the handles are atomic,
// since the operation queue's worker reads what the owner's thread starts.

#include "krcommon/CKRString.h"
#include "krcommon/CRefObject.h"
#include "krcommon/CRefPtr.h"
#include "quillmoor/model/CPlayableDesc.h"
#include "quillmoor/pocket/CExtension.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

class CLibrarianBase;
class CPlayable;
class CPlayableRef;
class CPocketClientData;
class CPocketDesc;
class CPocketLaunchData;
class CPocketSaveSuspender;
class CPocketServerData;
class CProduct;
class CQuillmoorOperation;
class CQuillmoorOperationQueue;

class CPocket : public CRefObject
{
public:
    struct Fields
    {
        std::weak_ptr<CQuillmoorOperationQueue> wpOperationQueue;
        CKRString strProductFile;
        CPlayableDesc objPlayableDesc;
        std::shared_ptr<CPlayableRef> spPlayableRef;
        std::shared_ptr<CPocketLaunchData> spServerLaunchData;
        std::shared_ptr<CPocketLaunchData> spClientLaunchData;
        CKRString strLocaleName;
        CKRString strLocaleValue;
        CKRString strServerAddress;
        CKRString strConnectAddress;
        CRefPtr<CExtension> spExtension;
        std::shared_ptr<CLibrarianBase> spLibrarian;
        CKRString strPocketId;
    };

    explicit CPocket(Fields objFields);

    // The pocket a pocket descriptor describes: its product is loaded here (with mods and
    // saves), the pocket id is the descriptor's, and the creation is logged as a block.
    static CRefPtr<CPocket> Create(const std::shared_ptr<CQuillmoorOperationQueue>& spQueue,
                                   const CRefPtr<CPocketDesc>& spDesc);
    // The pocket the pocket server runs for a playable: listening on "address:port", with no
    // connect address or pocket id. The queue and the librarian may be empty.
    static CRefPtr<CPocket> Create(const CKRString& rIpAddress, unsigned int nPort,
                                   const std::shared_ptr<CQuillmoorOperationQueue>& spQueue,
                                   const std::shared_ptr<CPlayable>& spPlayable,
                                   const std::shared_ptr<CLibrarianBase>& spLibrarian, const CKRString& rStrLocale);

    std::shared_ptr<CQuillmoorOperationQueue> GetOperationQueue() const { return m_wpOperationQueue.lock(); }
    const CKRString& GetProductFile() const { return m_strProductFile; }
    const CPlayableDesc& GetPlayableDesc() const { return m_objPlayableDesc; }
    const CKRString& GetLocaleName() const { return m_strLocaleName; }
    const std::shared_ptr<CPocketLaunchData>& GetServerLaunchData() const { return m_spServerLaunchData; }
    const std::shared_ptr<CPocketLaunchData>& GetClientLaunchData() const { return m_spClientLaunchData; }
    const CKRString& GetServerAddress() const { return m_strServerAddress; }
    const CKRString& GetConnectAddress() const { return m_strConnectAddress; }
    // A copy: the pocket server sets the id on its listen thread while a save on the queue's
    // worker reads it.
    CKRString GetPocketId() const;
    const CRefPtr<CExtension>& GetExtension() const { return m_spExtension; }
    const std::shared_ptr<CLibrarianBase>& GetLibrarian() const { return m_spLibrarian; }
    // The pocket's playable in a product loaded by the caller; empty when it has none.
    std::shared_ptr<CPlayable> GetPlayable(CProduct* pProduct) const;

    bool StartClient(const CKRString& rStrUserID, const QXClientResolution& rResolution, std::uint32_t pvRenderParent);
    bool StartHeadlessClient(const CKRString& rStrClientController, const CKRString& rStrUserID);
    int GetClientStatus();
    bool GetClientData(CPocketClientData& rClientData);
    bool GetClientAttrValue(const CKRString& rStrAttrName, CKRString& rStrValue, CKRString& rStrDisplay);
    // The extension's operation handle (the caller finishes it), or null.
    void* SetClientResolution(const QXClientResolution& rResolution);
    void* SetClientAttrValue(const CKRString& rStrAttrName, const CKRString& rStrAttrValue);
    bool HandleInputEvent(std::int32_t nEventWord1, std::int32_t nEventWord2);
    bool DoClientsSupportOnFrameRendered();
    bool SetFrameRenderedCallback(QXFrameRenderedCallback pfCallback, void* pvUserData);

    bool StartServer();
    int GetServerStatus();
    bool GetServerData(CPocketServerData& rServerData);
    bool GetServerAttrValue(const CKRString& rStrAttrName, CKRString& rStrValue, CKRString& rStrDisplay);
    bool GetUserAttrValue(const CKRString& rStrUserID, const CKRString& rStrAttrName, CKRString& rStrValue,
                          CKRString& rStrDisplay);
    // These answer the extension's operation handle (the caller finishes it), or null.
    void* Join(const CKRString& rStrUserName, const CKRString& rStrUserID);
    void* Leave(const CKRString& rStrUserID);
    void* SetServerAttrValue(const CKRString& rStrAttrName, const CKRString& rStrAttrValue);
    void* SetUserAttrValue(const CKRString& rStrUserID, const CKRString& rStrAttrName, const CKRString& rStrAttrValue);
    QXServer GetServer() const { return m_qxServer; }
    QXClient GetClient() const { return m_qxClient; }
    bool HasServer() const { return m_qxServer != nullptr; }
    bool IsServerRunning() { return GetServerStatus() == QX_STATUS_RUNNING; }

    bool StopClient();
    bool StopServer();
    // What a wait is given when nothing bounds it.
    static constexpr std::chrono::milliseconds NO_TIME_LIMIT = std::chrono::milliseconds::max();

    // The waits poll every 100 ms, for at most the time limit given (a hung extension must not
    // hold its caller for ever); a wait past its limit, or on a thread whose stop was asked for
    // (CWaitStopScope), ends with false. Start: while the status is 0, true on 1. Stop: while it
    // is 1 or 2, true on 3.
    bool WaitOnStartClient();
    bool WaitOnStopClient();
    bool WaitOnStartServer();
    bool WaitOnStopServer(std::chrono::milliseconds tdLimit = NO_TIME_LIMIT);

    // Extension operation handles: status 2 for a null handle or without an extension.
    int GetOperationStatus(void* pvOperation);
    bool FinishQXOperation(void* pvOperation);
    // Waits while the operation is pending, for at most the time limit, then finishes the handle
    // whatever its end; true when it finished with 1.
    bool WaitOnQXOperation(void* pvOperation, std::chrono::milliseconds tdLimit = NO_TIME_LIMIT);

    // The extension's operation handle (the caller finishes it), or null; the id is kept only
    // when the extension takes it.
    void* SetPocketId(const CKRString& strPocketId);

    // Marks the calling thread's waits as ended by this stop token for the scope's life.
    class CWaitStopScope
    {
    public:
        explicit CWaitStopScope(std::stop_token objStopToken);
        ~CWaitStopScope();
        CWaitStopScope(const CWaitStopScope&) = delete;
        CWaitStopScope& operator=(const CWaitStopScope&) = delete;

    private:
        std::stop_token m_objStopToken;
        const std::stop_token* m_pPrevious;
    };

    // "LOCAL:" and a draw from one generator shared by the process, seeded on first use from
    // the clock (seconds).
    static CKRString GenerateLocalAddress();
    // Test seam: the generator is seeded afresh, on its next use, from this source (null: the clock).
    static void ResetLocalAddressGenerator(std::function<std::uint32_t()> fnSeed);

    // Stops the client, then the server, each when it has a handle; does not wait. Always true.
    bool StopAll();

    // Reported by the extension's threads; a reported 0 counts as reported.
    bool SetClientExitCode(std::int32_t nCode);
    bool SetServerExitCode(std::int32_t nCode);
    // False with the out value untouched when nothing was reported.
    bool GetClientExitCode(std::int32_t& rnCode) const;
    bool GetServerExitCode(std::int32_t& rnCode) const;
    bool SetClientFailErrorCode(std::int32_t nCode);
    bool SetServerFailErrorCode(std::int32_t nCode);
    // False with the out value set to 0 when nothing was reported.
    bool GetClientFailErrorCode(std::int32_t& rnCode) const;
    bool GetServerFailErrorCode(std::int32_t& rnCode) const;

    // May be empty. Read by the extension's threads, hence the lock.
    bool SetSaveSuspender(std::shared_ptr<CPocketSaveSuspender> spSaveSuspender);
    // The operation carrying out the save, whose hold the extension gives up when it ends it;
    // null on failure. nSaveID is negative when the request carries none.
    CQuillmoorOperation* SaveServer(PlayableType eSaveType, const CKRString& strSaveName,
                                    const CKRString& strSaveDesc, std::int32_t nSaveID, std::int32_t nMaxAutoSaves);
    // pAutoResumeTime may be null. True without a save suspender.
    bool SuspendServer(const QMDateTime* pAutoResumeTime);

private:
    ~CPocket() override;

    // Polls the status every 100 ms while bContinue says so; false when the thread was asked to
    // stop or the time limit passed.
    template <class Status, class Continue>
    static bool PollStatus(Status fnStatus, Continue fnContinue, int& rnLast,
                           std::chrono::milliseconds tdLimit = NO_TIME_LIMIT);

    std::weak_ptr<CQuillmoorOperationQueue> m_wpOperationQueue;
    CKRString m_strProductFile;
    CPlayableDesc m_objPlayableDesc;
    std::shared_ptr<CPlayableRef> m_spPlayableRef;
    std::shared_ptr<CPocketLaunchData> m_spServerLaunchData;
    std::shared_ptr<CPocketLaunchData> m_spClientLaunchData;
    CKRString m_strLocaleName;
    CKRString m_strLocaleValue;
    CKRString m_strServerAddress;
    CKRString m_strConnectAddress;
    std::atomic<bool> m_bHasClientExitCode{false};
    std::atomic<bool> m_bHasServerExitCode{false};
    CRefPtr<CExtension> m_spExtension;
    std::shared_ptr<CLibrarianBase> m_spLibrarian;
    CKRString m_strPocketId;
    std::atomic<QXClient> m_qxClient{nullptr};
    std::atomic<QXServer> m_qxServer{nullptr};
    // Reported by the extension's own threads.
    std::atomic<std::int32_t> m_nClientExitCode{0};
    std::atomic<std::int32_t> m_nServerExitCode{0};
    std::shared_ptr<CPocketSaveSuspender> m_spSaveSuspender;
    mutable std::mutex m_mutexSaveSuspender;
    // Guards m_strPocketId.
    mutable std::mutex m_mutexPocketId;
    std::atomic<std::int32_t> m_nClientFailErrorCode{0};
    std::atomic<std::int32_t> m_nServerFailErrorCode{0};
    std::atomic<bool> m_bHasClientFailErrorCode{false};
    std::atomic<bool> m_bHasServerFailErrorCode{false};
};
