// The plan base's services: its content-warehouse client and the proxy's wish for credentials,
// its disk-operation queues and the stop of the work on them, and layer-lock results turned
// into status.

#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "krcommon/AddressForLog.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

namespace
{
// Queues the operation, making the queue first when there is none yet.
bool QueueOn(std::shared_ptr<CQuillmoorOperationQueue>& rspQueue, CQuillmoorOperation* pOperation)
{
    if (!rspQueue)
    {
        rspQueue = CQuillmoorOperationQueue::Create();
        if (!rspQueue)
            return false;
    }
    return !KR_CALL_FAILED(rspQueue->QueueOperation(pOperation));
}
} // namespace

std::shared_ptr<CContentWarehouseClient> CLibrarianChangePlan::GetCWClient()
{
    if (!m_spCWClient)
    {
        m_spCWClient = CContentWarehouseClient::Create(m_strCWHost, m_nCWPort, m_objCWClientSettings);
        if (KR_CREATION_FAILED(m_spCWClient))
            return {};
    }
    return m_spCWClient;
}

bool CLibrarianChangePlan::NeedsProxyCredentials() const
{
    return m_spCWClient && m_spCWClient->m_bNeedsProxyCredentials;
}

bool CLibrarianChangePlan::UpdateProxyAuthStatus()
{
    if (GetChangeState() == CHANGE_STATE_ERROR || !NeedsProxyCredentials())
        return true;
    CKRString strProxyHost;
    CKRString strProxyRealm;
    if (KR_CALL_FAILED(m_spCWClient->GetProxyAuthHostAndRealm(strProxyHost, strProxyRealm)))
        return false;
    // Credentials already held were refused by the proxy: show them back so they can be asked again.
    if (m_spCWClient->m_bHasProxyCredentials)
    {
        CProxyCredentials objCredentials;
        if (KR_CALL_FAILED(m_spCWClient->GetProxyCredentials(&objCredentials)))
            return false;
        return m_objStatus.MarkBlockedByInvalidProxyCredentials(strProxyHost, strProxyRealm, objCredentials);
    }
    return m_objStatus.MarkBlockedByProxyAuth(strProxyHost, strProxyRealm);
}

bool CLibrarianChangePlan::SetProxyCredentials(const CProxyCredentials& rProxyCredentials)
{
    const std::shared_ptr<CContentWarehouseClient> spCWClient = GetCWClient();
    if (KR_IS_NULL(spCWClient))
        return false;
    if (KR_CALL_FAILED(spCWClient->SetProxyCredentials(rProxyCredentials)))
        return false;
    return true;
}

void CLibrarianChangePlan::StopWork()
{
    // Nothing still waiting on the queues starts; then the client's destructor cuts the transfer
    // under way and joins its thread, and each queue's destructor waits for the operation under
    // way. The plan is the only owner of its client and queues.
    if (m_spOperationQueue)
        m_spOperationQueue->DrainPending();
    for (const std::shared_ptr<CQuillmoorOperationQueue>& spQueue : m_vecUnorderedQueues)
    {
        if (spQueue)
            spQueue->DrainPending();
    }
    m_spCWClient.reset();
    m_spOperationQueue.reset();
    m_vecUnorderedQueues.clear();
}

bool CLibrarianChangePlan::QueueDiskOperation(CQuillmoorOperation* pOperation)
{
    if (KR_HANDED_IN_NULL(pOperation))
        return false;
    return QueueOn(m_spOperationQueue, pOperation);
}

bool CLibrarianChangePlan::QueueUnorderedDiskOperation(CQuillmoorOperation* pOperation)
{
    if (KR_HANDED_IN_NULL(pOperation))
        return false;
    // In turns: the disk queue, then each queue of its own; a queue is made on its first turn.
    if (m_vecUnorderedQueues.empty())
    {
        const std::size_t nCores = std::thread::hardware_concurrency();
        m_vecUnorderedQueues.resize(std::clamp<std::size_t>(nCores, 2, UNORDERED_QUEUES_MAX) - 1);
    }
    const std::size_t nTurn = m_nNextUnorderedQueue;
    m_nNextUnorderedQueue = (nTurn + 1) % (m_vecUnorderedQueues.size() + 1);
    return QueueOn(nTurn == 0 ? m_spOperationQueue : m_vecUnorderedQueues[nTurn - 1], pOperation);
}

bool CLibrarianChangePlan::UpdateStatus(const std::shared_ptr<CLibrarianLayerLock>& spLayerLock)
{
    if (KR_HANDED_IN_NULL(spLayerLock))
        return false;
    if (spLayerLock->GetLockResult() == LOCK_RESULT_NOLOCK)
    {
        const LayerLockType eBlockedBy = spLayerLock->GetBlockedByLockType();
        CChangePlanStatus::LockTypeSet setBlockedBy;
        if (eBlockedBy != LAYER_LOCK_TYPE_COUNT)
            setBlockedBy.insert(eBlockedBy);
        return UpdateStatusBlockedBy(setBlockedBy);
    }
    return UpdateStatusOfLockResult(spLayerLock->GetLockResult(), false);
}

bool CLibrarianChangePlan::UpdateStatus(const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet)
{
    if (KR_HANDED_IN_NULL(spLayerLockSet))
        return false;
    if (spLayerLockSet->GetLockResult() == LOCK_RESULT_NOLOCK)
        return UpdateStatusBlockedBy(spLayerLockSet->GetBlockedByLocks());
    return UpdateStatusOfLockResult(spLayerLockSet->GetLockResult(), true);
}

bool CLibrarianChangePlan::UpdateStatusOfLockResult(int nLockResult, bool bLockSet)
{
    if (nLockResult == LOCK_RESULT_LOCKED)
        return true;
    if (nLockResult == LOCK_RESULT_FAILED)
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to get a lock on layers in change plan " KR_ADDRESS_FORMAT, AddressForLog(this));
    else if (bLockSet)
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown lock result %d for locking layers in change plan " KR_ADDRESS_FORMAT, nLockResult,
               AddressForLog(this));
    else
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown lock result %d for locking layer in change plan " KR_ADDRESS_FORMAT, nLockResult,
               AddressForLog(this));
    return false;
}

bool CLibrarianChangePlan::UpdateStatusBlockedBy(const CChangePlanStatus::LockTypeSet& setBlockedBy)
{
    if (setBlockedBy.empty())
    {
        // Refused without a kind that refused: nothing stands in the way, so the plan starts over.
        m_objStatus.Reset();
        Reset();
        return true;
    }
    // What a writer holds may change under the plan: its cost and progress no longer count.
    if (setBlockedBy.count(LAYER_LOCK_TYPE_WRITE) != 0)
        m_objStatus.ResetCostAndProgress();
    return m_objStatus.MarkBlockedByLayerLocks(setBlockedBy.begin(), setBlockedBy.end());
}
