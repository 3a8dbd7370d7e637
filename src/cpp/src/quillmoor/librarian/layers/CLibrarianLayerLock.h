#pragma once
// A change plan's lock on one layer, of one of four types, granted or refused at once by the
// layer's lock state and never queued. A granted lock holds its lock state and is listed there;
// it releases itself when its last holder lets go. Used on the librarian's main thread only.

#include "quillmoor/protocol/CChangePlanStatus.h"

#include <memory>

class CLayer;
class CLayerDiff;
class CLibrarianLayerLockSet;
class CLibrarianLayerLockState;

enum LOCK_RESULT : std::int32_t
{
    LOCK_RESULT_FAILED = 0,
    LOCK_RESULT_LOCKED = 1,
    LOCK_RESULT_NOLOCK = 2,
};

class CLibrarianLayerLock
{
public:
    // A lock not yet asked for (NOLOCK); empty for a null layer. The type is checked when the
    // lock is asked for.
    static std::shared_ptr<CLibrarianLayerLock> Create(const std::shared_ptr<CLayer>& spExternalLayer,
                                                       LayerLockType eLockType);
    ~CLibrarianLayerLock();
    CLibrarianLayerLock(const CLibrarianLayerLock&) = delete;
    CLibrarianLayerLock& operator=(const CLibrarianLayerLock&) = delete;

    // The layer the lock was asked for, from the description the plan works from.
    const std::shared_ptr<CLayer>& GetExternalLayer() const { return m_spExternalLayer; }
    LayerLockType GetLockType() const { return m_eLockType; }
    LOCK_RESULT GetLockResult() const { return m_eResult; }
    bool IsLocked() const { return m_eResult == LOCK_RESULT_LOCKED; }
    // The type that refused or revoked the lock; LAYER_LOCK_TYPE_COUNT when none did.
    LayerLockType GetBlockedByLockType() const { return m_eBlockedByLockType; }
    const std::shared_ptr<CLibrarianLayerLockState>& GetLockState() const { return m_spLockState; }
    const std::shared_ptr<CLayerDiff>& GetLayerDiff() const { return m_spLayerDiff; }
    // The installed layer of the lock state; empty without one.
    std::shared_ptr<CLayer> GetLayer() const;
    // Some PLAY lock is granted on the layer; false without a lock state.
    bool IsLayerBeingPlayed() const;

    // Refused while a diff is attached.
    bool SetLayerDiff(const std::shared_ptr<CLayerDiff>& spLayerDiff);
    bool ClearLayerDiff();

    // Transitions made by the lock state.
    bool HandleLock(const std::shared_ptr<CLibrarianLayerLockState>& spLockState);
    bool HandleNoLock(LayerLockType eBlockedByLockType);
    bool HandleFailed();
    // Back to NOLOCK without a lock state or diff; the lock state's lists are the caller's.
    bool ResetLockResult();
    // A granted lock takes a new type and waits, NOLOCK, to be asked for again.
    bool UpdateLockType(LayerLockType eNewLockType);
    // A write lock took the layer: the lock and then its whole set give it up. The lock may be
    // destroyed before this returns.
    bool RevokeLock();

    // The set that holds the lock announces itself and its leaving.
    bool OnAddedToSet(CLibrarianLayerLockSet* pLockSet);
    bool OnRemovedFromSet(CLibrarianLayerLockSet* pLockSet);

    void SetLockResult(LOCK_RESULT eResult);

private:
    CLibrarianLayerLock(const std::shared_ptr<CLayer>& spExternalLayer, LayerLockType eLockType)
        : m_spExternalLayer(spExternalLayer), m_eLockType(eLockType)
    {
    }

    std::shared_ptr<CLayer> m_spExternalLayer;
    LayerLockType m_eLockType;
    LOCK_RESULT m_eResult = LOCK_RESULT_NOLOCK;
    LayerLockType m_eBlockedByLockType = LAYER_LOCK_TYPE_COUNT;
    std::shared_ptr<CLibrarianLayerLockState> m_spLockState;
    CLibrarianLayerLockSet* m_pLockSet = nullptr;
    std::shared_ptr<CLayerDiff> m_spLayerDiff;
};
