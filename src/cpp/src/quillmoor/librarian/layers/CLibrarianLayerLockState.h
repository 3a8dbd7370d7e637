#pragma once
// The locks granted on one installed layer. Grants or refuses a lock at once, by the table of
// which types go together; a WRITE takes the layer from REVOKABLE locks. Lists locks without
// owning them: each granted lock keeps its lock state alive and leaves the list before it dies.
// Used on the librarian's main thread only, but for the count of diffs reading the layer.

#include "quillmoor/protocol/CChangePlanStatus.h"

#include <atomic>
#include <memory>
#include <unordered_set>

class CLayer;
class CLibrarianLayerLock;

class CLibrarianLayerLockState : public std::enable_shared_from_this<CLibrarianLayerLockState>
{
public:
    // Empty for a null layer.
    static std::shared_ptr<CLibrarianLayerLockState> Create(const std::shared_ptr<CLayer>& spLayer);

    std::shared_ptr<CLibrarianLayerLockState> GetSharedThis() { return shared_from_this(); }
    const std::shared_ptr<CLayer>& GetLayer() const { return m_spLayer; }

    // Diffs under way on the plans' queues that read the layer; a diff counts itself in when it
    // is queued and out when it has read the layer, on whichever thread that is.
    using ReaderCount = std::atomic<unsigned>;
    const std::shared_ptr<ReaderCount>& GetReaders() const { return m_spReaders; }
    bool IsBeingRead() const { return *m_spReaders > 0; }

    // False for a bad request or a failed step; a refusal is true with the lock NOLOCK and the
    // refusing type recorded on it.
    bool AcquireLock(CLibrarianLayerLock* pLock);
    bool ReleaseLock(CLibrarianLayerLock* pLock);
    // A granted REVOKABLE lock asks again as READ or WRITE; true when it was granted or refused,
    // which the lock's result tells.
    bool UpgradeLock(CLibrarianLayerLock* pLock, LayerLockType eNewLockType);
    bool HasLock(LayerLockType eLockType) const;

    bool AcquireWriteLock(CLibrarianLayerLock* pLock);
    bool AcquireReadLock(CLibrarianLayerLock* pLock);
    bool AcquirePlayLock(CLibrarianLayerLock* pLock);
    bool AcquireRevokableLock(CLibrarianLayerLock* pLock);

    // Unlists the lock; its result and lock state stay.
    bool ReleaseLockNoReset(CLibrarianLayerLock* pLock);
    bool ReleaseWriteLock(CLibrarianLayerLock* pLock);
    bool ReleaseReadLock(CLibrarianLayerLock* pLock);
    bool ReleasePlayLock(CLibrarianLayerLock* pLock);
    bool ReleaseRevokableLock(CLibrarianLayerLock* pLock);

private:
    using LockSet = std::unordered_set<CLibrarianLayerLock*>;

    explicit CLibrarianLayerLockState(const std::shared_ptr<CLayer>& spLayer) : m_spLayer(spLayer) {}

    // Revokes every REVOKABLE lock before a WRITE is granted.
    bool RevokeRevokableLocks();
    // The lock state has its layer and the lock is set.
    bool CheckRequest(const CLibrarianLayerLock* pLock) const;
    // Grants a READ, PLAY or REVOKABLE lock unless a WRITE is held.
    bool GrantSharedLock(CLibrarianLayerLock* pLock, const char* szLockName, LockSet& rSetLocks);
    // Unlists a READ, PLAY or REVOKABLE lock.
    bool UnlistSharedLock(CLibrarianLayerLock* pLock, const char* szLockName, LockSet& rSetLocks);

    std::shared_ptr<CLayer> m_spLayer;
    CLibrarianLayerLock* m_pWriteLock = nullptr;
    LockSet m_setReadLocks;
    LockSet m_setRevokableLocks;
    LockSet m_setPlayLocks;
    // Shared with the diffs, which may outlive the lock state.
    const std::shared_ptr<ReaderCount> m_spReaders = std::make_shared<ReaderCount>(0);
};
