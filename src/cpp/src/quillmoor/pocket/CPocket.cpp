/*
 * Runs one game session through the extension. The start calls store the client and server handles
 * the extension returns, the status reads and waits poll those handles, and StopAll and the
 * destructor stop them and then destroy them. Every wait shares one 100 ms polling loop, which a
 * per-thread stop token set through CWaitStopScope can end early. Saves go to the save suspender
 * when one is set, and otherwise run as an operation on the pocket's queue. Local addresses come
 * from one seeded generator shared by the whole process.
 */
#include "quillmoor/pocket/CPocket.h"

#include "krcommon/CRandom.h"
#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableRef.h"
#include "quillmoor/pocket/CPocketLaunchData.h"
#include "quillmoor/pocket/CPocketOperSave.h"
#include "quillmoor/pocket/CPocketSaveSuspender.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

// The handles start null, and no code counts as reported until its Set call.
CPocket::CPocket(Fields objFields)
    : m_wpOperationQueue(std::move(objFields.wpOperationQueue)), m_strProductFile(objFields.strProductFile),
      m_objPlayableDesc(objFields.objPlayableDesc), m_spPlayableRef(std::move(objFields.spPlayableRef)),
      m_spServerLaunchData(std::move(objFields.spServerLaunchData)),
      m_spClientLaunchData(std::move(objFields.spClientLaunchData)), m_strLocaleName(objFields.strLocaleName),
      m_strLocaleValue(objFields.strLocaleValue), m_strServerAddress(objFields.strServerAddress),
      m_strConnectAddress(objFields.strConnectAddress), m_spExtension(std::move(objFields.spExtension)),
      m_spLibrarian(std::move(objFields.spLibrarian)), m_strPocketId(objFields.strPocketId)
{
}

// The handles live until the pocket goes: a stopped half keeps its handle. Nothing waits for
// the halves to stop before they are destroyed.
CPocket::~CPocket()
{
    KR_LOG(QUILLMOOR, LVL_INFO, "Destroying pocket.");
    // StopAll runs first so each half is asked to stop before its handle is destroyed. It also
    // works without an extension.
    StopAll();
    // Without an extension no handle can have been stored, because every start call refuses to run
    // then.
    if (!m_spExtension)
        return;
    if (m_qxClient)
        m_spExtension->DestroyClient(m_qxClient);
    m_qxClient = nullptr;
    if (m_qxServer)
        m_spExtension->DestroyServer(m_qxServer);
    m_qxServer = nullptr;
}

// Returns null when the pocket has no playable reference or the caller gives no product. Otherwise
// the reference is resolved against that product.
std::shared_ptr<CPlayable> CPocket::GetPlayable(CProduct* pProduct) const
{
    if (KR_IS_NULL(m_spPlayableRef) || KR_HANDED_IN_NULL(pProduct))
        return nullptr;
    return m_spPlayableRef->Resolve(pProduct);
}

namespace {

// Holds the calling thread's current stop token, or null when no CWaitStopScope is active on the
// thread. PollStatus reads it, so the waits need no token parameter.
thread_local const std::stop_token* t_pWaitStopToken = nullptr;

} // namespace

CPocket::CWaitStopScope::CWaitStopScope(std::stop_token objStopToken)
    : m_objStopToken(std::move(objStopToken)), m_pPrevious(t_pWaitStopToken)
{
    // The scope keeps the previous pointer so that nested scopes restore the outer token when they
    // end.
    t_pWaitStopToken = &m_objStopToken;
}

CPocket::CWaitStopScope::~CWaitStopScope()
{
    // Restores the outer token. Scopes must therefore end in the reverse order they began, which
    // their stack lifetime provides.
    t_pWaitStopToken = m_pPrevious;
}

template <class Status, class Continue>
bool CPocket::PollStatus(Status fnStatus, Continue fnContinue, int& rnLast, std::chrono::milliseconds tdLimit)
{
    // The limit is measured from this single start time with the disk's clock, not from each poll.
    const IDisk::Clock::time_point timeStart = GetDisk().Now();
    // The status is read before the first check. A status already past the waited-for state ends
    // the loop at once, with no sleep.
    rnLast = fnStatus();
    while (fnContinue(rnLast))
    {
        // The stop request is checked both before and after each sleep. A stop asked for during
        // the sleep therefore ends the wait without another status read.
        if (t_pWaitStopToken && t_pWaitStopToken->stop_requested())
            return false;
        // With NO_TIME_LIMIT this test is skipped, so only a stop request can end the wait early.
        // With a 5000 ms limit and a status stuck at 2, about 50 polls pass before the wait gives
        // up.
        if (tdLimit != NO_TIME_LIMIT && GetDisk().Now() - timeStart >= tdLimit)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "The extension's status stayed %d for longer than %lld ms; no longer waiting.",
                   rnLast, static_cast<long long>(tdLimit.count()));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (t_pWaitStopToken && t_pWaitStopToken->stop_requested())
            return false;
        rnLast = fnStatus();
    }
    // True only means the status left the waited-for range; each caller then checks which status
    // the loop ended on.
    return true;
}

bool CPocket::WaitOnStartClient()
{
    int nStatus = 0;
    // Leaving the starting state is not enough on its own. A start that ends on any status other
    // than running counts as failed.
    return PollStatus([this] { return GetClientStatus(); }, [](int n) { return n == QX_STATUS_STARTING; }, nStatus) &&
           nStatus == QX_STATUS_RUNNING;
}

bool CPocket::WaitOnStartServer()
{
    int nStatus = 0;
    return PollStatus([this] { return GetServerStatus(); }, [](int n) { return n == QX_STATUS_STARTING; }, nStatus) &&
           nStatus == QX_STATUS_RUNNING;
}

bool CPocket::WaitOnStopClient()
{
    int nStatus = 0;
    // The wait continues through both running and stopping, because a stop the extension has not
    // yet acted on still reports running.
    return PollStatus([this] { return GetClientStatus(); },
                      [](int n) { return n == QX_STATUS_RUNNING || n == QX_STATUS_STOPPING; }, nStatus) &&
           nStatus == QX_STATUS_STOPPED;
}

bool CPocket::WaitOnStopServer(std::chrono::milliseconds tdLimit)
{
    int nStatus = 0;
    // Only this wait takes a caller's limit. The other three waits end early only through a stop
    // token.
    return PollStatus([this] { return GetServerStatus(); },
                      [](int n) { return n == QX_STATUS_RUNNING || n == QX_STATUS_STOPPING; }, nStatus, tdLimit) &&
           nStatus == QX_STATUS_STOPPED;
}

int CPocket::GetOperationStatus(void* pvOperation)
{
    // A failed status also ends WaitOnQXOperation's loop, so a missing extension cannot keep it
    // polling.
    if (KR_HANDED_IN_NULL(pvOperation) || KR_IS_NULL(m_spExtension))
        return QX_OPER_STATUS_FAILED;
    return m_spExtension->GetOperationStatus(pvOperation);
}

bool CPocket::FinishQXOperation(void* pvOperation)
{
    if (KR_HANDED_IN_NULL(pvOperation) || KR_IS_NULL(m_spExtension))
        return false;
    return m_spExtension->FinishOperation(pvOperation);
}

bool CPocket::WaitOnQXOperation(void* pvOperation, std::chrono::milliseconds tdLimit)
{
    if (KR_HANDED_IN_NULL(pvOperation))
        return false;
    int nStatus = 0;
    // The poll's result is ignored. Whether it ended by completion, time limit or stop request,
    // the handle is finished afterwards in every case.
    PollStatus([&] { return GetOperationStatus(pvOperation); }, [](int n) { return n == QX_OPER_STATUS_PENDING; },
               nStatus, tdLimit);
    // The status is read again because a timed-out or stopped wait leaves nStatus at its last
    // pending value.
    nStatus = GetOperationStatus(pvOperation);
    // The status is taken before finishing, because the handle is not read again after that. A
    // failed finish makes the wait false even when the operation succeeded.
    if (KR_CALL_FAILED(FinishQXOperation(pvOperation)))
        return false;
    return nStatus == QX_OPER_STATUS_FINISHED;
}

void* CPocket::SetPocketId(const CKRString& strPocketId)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxServer))
        return nullptr;
    // The lock covers only the assignment, not the extension call, so a slow extension does not
    // block readers of the id.
    void* pResult = m_spExtension->SetPocketId(m_qxServer, strPocketId);
    if (KR_IS_NULL(pResult))
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutexPocketId);
    m_strPocketId = strPocketId;
    return pResult;
}

CKRString CPocket::GetPocketId() const
{
    // Returning a copy under the lock means a concurrent SetPocketId cannot change the string
    // while the caller reads it.
    std::lock_guard<std::mutex> lock(m_mutexPocketId);
    return m_strPocketId;
}

bool CPocket::StartClient(const CKRString& rStrUserID, const QXClientResolution& rResolution,
                          std::uint32_t pvRenderParent)
{
    // A second start is refused while a handle is held, even after the client stopped, because
    // handles are cleared only in the destructor.
    if (KR_IS_NULL(m_spExtension) || KR_IS_FALSE(m_qxClient == 0))
        return false;
    m_qxClient = static_cast<QXClient>(m_spExtension->StartClient(this, rStrUserID, rResolution, pvRenderParent));
    // When the extension answers null the handle stays null, so a later start may try again.
    return !KR_CREATION_FAILED(m_qxClient);
}

bool CPocket::StartHeadlessClient(const CKRString& rStrClientController, const CKRString& rStrUserID)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_FALSE(m_qxClient == 0))
        return false;
    m_qxClient = static_cast<QXClient>(m_spExtension->StartHeadlessClient(this, rStrClientController, rStrUserID));
    return !KR_CREATION_FAILED(m_qxClient);
}

bool CPocket::StartServer()
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_FALSE(m_qxServer == 0))
        return false;
    m_qxServer = static_cast<QXServer>(m_spExtension->StartServer(this));
    return !KR_CREATION_FAILED(m_qxServer);
}

int CPocket::GetClientStatus()
{
    // Before a start, or after a failed one, this answers QX_STATUS_NONE without calling the
    // extension.
    if (!m_spExtension || !m_qxClient)
        return QX_STATUS_NONE;
    return m_spExtension->GetClientStatus(m_qxClient);
}

int CPocket::GetServerStatus()
{
    if (!m_spExtension || !m_qxServer)
        return QX_STATUS_NONE;
    return m_spExtension->GetServerStatus(m_qxServer);
}

bool CPocket::StopAll()
{
    if (!m_spExtension)
        return true;
    // The client is asked to stop before the server. Neither call is waited on, so callers who
    // need the halves down use the WaitOnStop methods.
    if (m_qxClient)
        m_spExtension->StopClient(m_qxClient);
    if (m_qxServer)
        m_spExtension->StopServer(m_qxServer);
    return true;
}

namespace {

// The code is stored before its flag, so a reader that sees the flag sees the code.
bool StoreCode(std::atomic<std::int32_t>& rnCode, std::atomic<bool>& rbHas, std::int32_t nCode)
{
    rnCode.store(nCode);
    rbHas.store(true);
    return true;
}

bool ReadCode(const std::atomic<std::int32_t>& rnCode, const std::atomic<bool>& rbHas, std::int32_t& rnOut)
{
    // The flag is loaded before the code, matching StoreCode's order, so a true flag means a code
    // was stored before it.
    if (!rbHas.load())
        return false;
    rnOut = rnCode.load();
    return true;
}

} // namespace

bool CPocket::SetClientExitCode(std::int32_t nCode)
{
    return StoreCode(m_nClientExitCode, m_bHasClientExitCode, nCode);
}

bool CPocket::SetServerExitCode(std::int32_t nCode)
{
    return StoreCode(m_nServerExitCode, m_bHasServerExitCode, nCode);
}

bool CPocket::SetClientFailErrorCode(std::int32_t nCode)
{
    return StoreCode(m_nClientFailErrorCode, m_bHasClientFailErrorCode, nCode);
}

bool CPocket::SetServerFailErrorCode(std::int32_t nCode)
{
    return StoreCode(m_nServerFailErrorCode, m_bHasServerFailErrorCode, nCode);
}

bool CPocket::GetClientExitCode(std::int32_t& rnCode) const
{
    return ReadCode(m_nClientExitCode, m_bHasClientExitCode, rnCode);
}

bool CPocket::GetServerExitCode(std::int32_t& rnCode) const
{
    return ReadCode(m_nServerExitCode, m_bHasServerExitCode, rnCode);
}

bool CPocket::GetClientFailErrorCode(std::int32_t& rnCode) const
{
    // Zeroing first makes an unreported failure code leave 0 instead of the caller's earlier
    // value.
    rnCode = 0;
    return ReadCode(m_nClientFailErrorCode, m_bHasClientFailErrorCode, rnCode);
}

bool CPocket::GetServerFailErrorCode(std::int32_t& rnCode) const
{
    rnCode = 0;
    return ReadCode(m_nServerFailErrorCode, m_bHasServerFailErrorCode, rnCode);
}

bool CPocket::SetSaveSuspender(std::shared_ptr<CPocketSaveSuspender> spSaveSuspender)
{
    std::lock_guard<std::mutex> lock(m_mutexSaveSuspender);
    m_spSaveSuspender = std::move(spSaveSuspender);
    return true;
}

CQuillmoorOperation* CPocket::SaveServer(PlayableType eSaveType, const CKRString& strSaveName,
                                         const CKRString& strSaveDesc, std::int32_t nSaveID,
                                         std::int32_t nMaxAutoSaves)
{
    std::shared_ptr<CPocketSaveSuspender> spSaveSuspender;
    {
        std::lock_guard<std::mutex> lock(m_mutexSaveSuspender);
        // The suspender is copied under the lock and used after the lock is released. A call into
        // it therefore does not hold the lock, and the copy keeps it alive even if another thread
        // replaces it meanwhile.
        spSaveSuspender = m_spSaveSuspender;
    }
    if (spSaveSuspender)
    {
        CQuillmoorOperation* pvOperation =
            spSaveSuspender->SavePocketServer(this, eSaveType, strSaveName, strSaveDesc, nSaveID, nMaxAutoSaves);
        // The check only reports; a null operation is passed back to the caller as the failure.
        KR_IS_NULL(pvOperation);
        return pvOperation;
    }
    // Without a suspender the save runs as a CPocketOperSave on the pocket's queue. If the queue
    // is already gone, the save fails.
    std::shared_ptr<CQuillmoorOperationQueue> spQueue = m_wpOperationQueue.lock();
    if (KR_IS_NULL(spQueue))
        return nullptr;
    CQuillmoorOperation* pOperation =
        CPocketOperSave::Create(CRefPtr<CPocket>(this), eSaveType, strSaveName, strSaveDesc, nSaveID, nMaxAutoSaves);
    if (KR_CREATION_FAILED(pOperation))
        return nullptr;
    if (KR_CALL_FAILED(spQueue->QueueOperation(pOperation)))
    {
        // The operation is released here when the queue refuses it, because the caller receives
        // null and cannot release it.
        pOperation->Release();
        return nullptr;
    }
    return pOperation;
}

bool CPocket::SuspendServer(const QMDateTime* pAutoResumeTime)
{
    std::shared_ptr<CPocketSaveSuspender> spSaveSuspender;
    {
        std::lock_guard<std::mutex> lock(m_mutexSaveSuspender);
        spSaveSuspender = m_spSaveSuspender;
    }
    if (!spSaveSuspender)
        return true;
    return !KR_CALL_FAILED_NAMED(spSaveSuspender->SuspendPocketServer(this, pAutoResumeTime),
                                 "m_spSaveSuspender->SuspendPocketServer(this, pAutoResumeTime)");
}

namespace {

// Holds the lock, the generator and the optional seed source that every pocket shares. The
// generator stays empty until its first draw.
struct LocalAddressGenerator
{
    std::recursive_mutex mutex;
    std::optional<CRandom> optRandom;
    std::function<std::uint32_t()> fnSeed;
};

// Made on first use, never destroyed, so pockets going at exit can still use it.
LocalAddressGenerator& GetLocalAddressGenerator()
{
    static LocalAddressGenerator* s_pGenerator = new LocalAddressGenerator();
    return *s_pGenerator;
}

} // namespace

CKRString CPocket::GenerateLocalAddress()
{
    LocalAddressGenerator& rGenerator = GetLocalAddressGenerator();
    std::lock_guard<std::recursive_mutex> lock(rGenerator.mutex);
    if (!rGenerator.optRandom)
    {
        rGenerator.optRandom.emplace();
        // Two processes that first draw within the same second get the same seed from the clock,
        // and so draw the same sequence of addresses.
        rGenerator.optRandom->Seed(rGenerator.fnSeed ? rGenerator.fnSeed()
                                                     : static_cast<std::uint32_t>(std::time(nullptr)));
    }
    // The range covers only non-negative 64-bit values, so the text after the prefix is a decimal
    // of at most 19 digits, for example LOCAL:42.
    long long nDraw = rGenerator.optRandom->NextInt64InRange(0, 9223372036854775807LL);
    return CKRString::FormatString("LOCAL:%lld", nDraw);
}

void CPocket::ResetLocalAddressGenerator(std::function<std::uint32_t()> fnSeed)
{
    LocalAddressGenerator& rGenerator = GetLocalAddressGenerator();
    std::lock_guard<std::recursive_mutex> lock(rGenerator.mutex);
    // The generator and the seed source change under the same lock. A concurrent
    // GenerateLocalAddress therefore sees either the old generator or a fresh one seeded from the
    // new source.
    rGenerator.optRandom.reset();
    rGenerator.fnSeed = std::move(fnSeed);
}
