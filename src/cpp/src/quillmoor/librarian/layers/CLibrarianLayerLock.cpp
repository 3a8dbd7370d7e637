/*
 * Carries one layer lock through its results as its lock state decides on it. HandleLock makes it
 * LOCKED and gives it a hold on the lock state; HandleNoLock and HandleFailed record a refusal or
 * a failure; ResetLockResult takes a granted lock back to NOLOCK. The set that holds the lock is
 * known by a plain pointer, which only that set sets and clears, and RevokeLock passes a
 * revocation on to it.
 */
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"

#include "krcommon/AddressForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockState.h"

#include <cinttypes>
#include <cstdint>
#include <new>

std::shared_ptr<CLibrarianLayerLock> CLibrarianLayerLock::Create(const std::shared_ptr<CLayer>& spExternalLayer,
                                                                 LayerLockType eLockType)
{
    if (KR_HANDED_IN_NULL(spExternalLayer))
        return nullptr;
    return std::shared_ptr<CLibrarianLayerLock>(new CLibrarianLayerLock(spExternalLayer, eLockType));
}

CLibrarianLayerLock::~CLibrarianLayerLock()
{
    // Only a granted lock is listed in a lock state. A revoked lock has already dropped its lock
    // state, so it skips this.
    if (m_spLockState && IsLocked())
    {
        // The release drops our hold on the lock state; keep it alive until the call returns.
        const std::shared_ptr<CLibrarianLayerLockState> spKeepAlive = m_spLockState;
        // ReleaseLock unlists the lock and calls ResetLockResult, which leaves the result NOLOCK
        // and the lock state empty; the two checks below only log and repair when that did not
        // happen.
        KR_CALL_FAILED(m_spLockState->ReleaseLock(this));
        if (KR_IS_FALSE(m_eResult == LOCK_RESULT_NOLOCK))
            SetLockResult(LOCK_RESULT_NOLOCK);
        if (KR_IS_FALSE(m_spLockState == 0))
            m_spLockState.reset();
    }
}

std::shared_ptr<CLayer> CLibrarianLayerLock::GetLayer() const
{
    if (KR_IS_NULL(m_spLockState))
        return nullptr;
    return m_spLockState->GetLayer();
}

// True for a PLAY lock of any plan on the layer, not only for this one.
bool CLibrarianLayerLock::IsLayerBeingPlayed() const
{
    if (KR_IS_NULL(m_spLockState))
        return false;
    return m_spLockState->HasLock(LAYER_LOCK_TYPE_PLAY);
}

bool CLibrarianLayerLock::SetLayerDiff(const std::shared_ptr<CLayerDiff>& spLayerDiff)
{
    if (KR_HANDED_IN_NULL(spLayerDiff))
        return false;
    // One diff at a time: a second is refused until ClearLayerDiff or a reset drops the first.
    if (KR_IS_FALSE(m_spLayerDiff == 0))
        return false;
    m_spLayerDiff = spLayerDiff;
    return true;
}

bool CLibrarianLayerLock::ClearLayerDiff()
{
    m_spLayerDiff.reset();
    return true;
}

bool CLibrarianLayerLock::HandleLock(const std::shared_ptr<CLibrarianLayerLockState>& spLockState)
{
    if (KR_HANDED_IN_NULL(spLockState))
        return false;
    SetLockResult(LOCK_RESULT_LOCKED);
    // The lock state passes itself in, so a granted lock keeps it alive while it is listed there.
    m_spLockState = spLockState;
    return true;
}

bool CLibrarianLayerLock::HandleNoLock(LayerLockType eBlockedByLockType)
{
    // A granted lock is reset first, which drops its lock state and diff, so a refused or failed
    // lock never holds either; a lock not granted goes straight on.
    if (IsLocked() && KR_CALL_FAILED(ResetLockResult()))
        return false;
    SetLockResult(LOCK_RESULT_NOLOCK);
    m_eBlockedByLockType = eBlockedByLockType;
    return true;
}

bool CLibrarianLayerLock::HandleFailed()
{
    if (IsLocked() && KR_CALL_FAILED(ResetLockResult()))
        return false;
    SetLockResult(LOCK_RESULT_FAILED);
    return true;
}

bool CLibrarianLayerLock::ResetLockResult()
{
    if (KR_IS_FALSE(m_eResult == LOCK_RESULT_LOCKED))
        return false;
    SetLockResult(LOCK_RESULT_NOLOCK);
    m_eBlockedByLockType = LAYER_LOCK_TYPE_COUNT;
    m_spLockState.reset();
    m_spLayerDiff.reset();
    return true;
}

bool CLibrarianLayerLock::UpdateLockType(LayerLockType eNewLockType)
{
    // The lock state is kept and only the type and result change. AcquireLock refuses a LOCKED
    // lock, so the NOLOCK set below lets it take this lock again under the new type.
    if (KR_IS_FALSE(m_eResult == LOCK_RESULT_LOCKED))
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "m_eResult (for 0x%016" PRIXPTR "): %u", AddressForLog(this),
               static_cast<unsigned>(m_eResult));
        return false;
    }
    KR_LOG(QUILLMOOR, LVL_INFO, "m_eLockType (for 0x%016" PRIXPTR "): %u (was: %u)", AddressForLog(this),
           static_cast<unsigned>(eNewLockType), static_cast<unsigned>(m_eLockType));
    m_eLockType = eNewLockType;
    SetLockResult(LOCK_RESULT_NOLOCK);
    return true;
}

bool CLibrarianLayerLock::RevokeLock()
{
    // Only a granted REVOKABLE lock can be revoked; any other is left as it was.
    if (KR_IS_FALSE(m_eResult == LOCK_RESULT_LOCKED) || KR_IS_FALSE(m_eLockType == LAYER_LOCK_TYPE_REVOKABLE))
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "m_eResult (for 0x%016" PRIXPTR "): %u", AddressForLog(this),
               static_cast<unsigned>(m_eResult));
        KR_LOG(QUILLMOOR, LVL_INFO, "m_eLockType (for 0x%016" PRIXPTR "): %u", AddressForLog(this),
               static_cast<unsigned>(m_eLockType));
        return false;
    }
    SetLockResult(LOCK_RESULT_NOLOCK);
    // WRITE is recorded as the type that took the layer. The lock state has already unlisted this
    // lock, so dropping the hold here keeps the destructor from releasing it again.
    m_eBlockedByLockType = LAYER_LOCK_TYPE_WRITE;
    m_spLockState.reset();
    m_spLayerDiff.reset();
    // The set releases every lock it holds, this one perhaps last of all: nothing of the lock
    // may be touched after the call.
    if (m_pLockSet)
        m_pLockSet->RevokeLock();
    return true;
}

bool CLibrarianLayerLock::OnAddedToSet(CLibrarianLayerLockSet* pLockSet)
{
    if (KR_HANDED_IN_NULL(pLockSet))
        return false;
    // A lock belongs to at most one set; adding it to a second while the first still holds it
    // fails.
    if (KR_IS_FALSE(m_pLockSet == 0))
        return false;
    m_pLockSet = pLockSet;
    return true;
}

bool CLibrarianLayerLock::OnRemovedFromSet(CLibrarianLayerLockSet* pLockSet)
{
    if (KR_HANDED_IN_NULL(pLockSet))
        return false;
    if (KR_IS_FALSE(m_pLockSet == pLockSet))
        return false;
    m_pLockSet = nullptr;
    return true;
}

void CLibrarianLayerLock::SetLockResult(LOCK_RESULT eResult)
{
    KR_LOG(QUILLMOOR, LVL_INFO, "Setting lock result for 0x%016" PRIXPTR " to %u", AddressForLog(this),
           static_cast<unsigned>(eResult));
    m_eResult = eResult;
}
