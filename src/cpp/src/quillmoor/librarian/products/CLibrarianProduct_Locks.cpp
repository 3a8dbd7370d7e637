// Layer locks and lock sets handed to the change plans, each lock kept by the lock state of the
// installed layer it stands for.

#include "quillmoor/librarian/products/CLibrarianProduct.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockState.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

#include <new>

std::shared_ptr<CLayer> CLibrarianProduct::FindOrAddInternalLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer,
                                                                  const std::shared_ptr<CLayer>& spExternalLayer)
{
    std::shared_ptr<CLayer> spInternalLayer = m_spProduct->GetLayerByHash(spExternalLayer->GetHash());
    if (spInternalLayer)
        return spInternalLayer;
    // A new version of an installed layer is written into the layer of the same name.
    spInternalLayer = m_spProduct->GetLayer(spNamedLayer->GetName());
    if (spInternalLayer)
        return spInternalLayer;
    spInternalLayer = CLayer::CreateFromHash(m_spProduct->GetProductDirectory(), spExternalLayer->GetHash(),
                                             spExternalLayer->GetSize());
    if (KR_CREATION_FAILED(spInternalLayer) || KR_CALL_FAILED(m_spProduct->AddLayer(spInternalLayer)))
        return nullptr;
    return spInternalLayer;
}

std::shared_ptr<CLibrarianLayerLock> CLibrarianProduct::AcquireLayerLock(LayerLockType eLockType,
                                                                         const std::shared_ptr<CNamedLayer>& spNamedLayer)
{
    if (KR_HANDED_IN_NULL(spNamedLayer) || KR_IS_NULL(m_spProduct) || KR_IS_NULL(m_pContentLocator))
        return nullptr;
    const std::shared_ptr<CLayer> spExternalLayer = spNamedLayer->GetLayer();
    if (KR_IS_NULL(spExternalLayer))
        return nullptr;
    std::shared_ptr<CLibrarianLayerLock> spLayerLock = CLibrarianLayerLock::Create(spExternalLayer, eLockType);
    if (KR_CREATION_FAILED(spLayerLock))
        return nullptr;
    const std::shared_ptr<CLayer> spInternalLayer = FindOrAddInternalLayer(spNamedLayer, spExternalLayer);
    if (!spInternalLayer)
        return nullptr;

    std::shared_ptr<CLibrarianLayerLockState>& rspLockState = m_mapLayerLockStates[spInternalLayer];
    if (!rspLockState)
        rspLockState = CLibrarianLayerLockState::Create(spInternalLayer);
    if (KR_CREATION_FAILED(rspLockState))
    {
        m_mapLayerLockStates.erase(spInternalLayer);
        return nullptr;
    }
    if (KR_CALL_FAILED(rspLockState->AcquireLock(spLayerLock.get())))
        return nullptr;

    if (eLockType == LAYER_LOCK_TYPE_WRITE && spLayerLock->IsLocked())
    {
        if (KR_CALL_FAILED(PrepLayerForWrite(spInternalLayer, spExternalLayer)))
            return nullptr;
    }
    // The plan reads the layer where it is installed.
    else if (KR_CALL_FAILED(spExternalLayer->SetLayerDir(spInternalLayer->GetLayerDir())))
    {
        return nullptr;
    }
    return spLayerLock;
}

std::shared_ptr<CLibrarianLayerLockSet> CLibrarianProduct::AcquireLayerLockSet(LayerLockType eLockType,
                                                                               const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spProduct))
        return nullptr;
    std::shared_ptr<CLibrarianLayerLockSet> spLockSet(new (std::nothrow) CLibrarianLayerLockSet(eLockType));
    if (KR_CREATION_FAILED(spLockSet))
        return nullptr;
    // Copies: taking a layer over for writing may change the lists when the product is the
    // installed one.
    const CProduct::ReleaseList vecReleases = spProduct->GetReleases();
    for (const std::shared_ptr<CRelease>& spRelease : vecReleases)
    {
        if (KR_IS_NULL(spRelease))
            return nullptr;
        const CRelease::NamedLayerList vecNamedLayers = spRelease->GetLayers();
        for (const std::shared_ptr<CNamedLayer>& spNamedLayer : vecNamedLayers)
        {
            if (KR_IS_NULL(spNamedLayer))
                return nullptr;
            const std::shared_ptr<CLibrarianLayerLock> spLock = AcquireLayerLock(eLockType, spNamedLayer);
            if (KR_CREATION_FAILED(spLock))
                return nullptr;
            const LOCK_RESULT eResult = spLock->GetLockResult();
            if (eResult == LOCK_RESULT_LOCKED)
            {
                // Once the set is blocked a granted lock is dropped, and so released, at once.
                if (!spLockSet->IsLocked())
                    continue;
                const std::shared_ptr<CLayer> spCurLayer = spLock->GetLayer();
                if (KR_IS_NULL(spCurLayer) || KR_CALL_FAILED(spLockSet->AddLock(spLock)))
                    return nullptr;
            }
            else if (eResult == LOCK_RESULT_NOLOCK)
            {
                // The walk goes on, so the set lists every kind of lock that stands in the way.
                if (KR_CALL_FAILED(spLockSet->AddBlockedByLock(spLock->GetBlockedByLockType())))
                    return nullptr;
            }
            else if (eResult == LOCK_RESULT_FAILED)
            {
                KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to get a lock on layer %s in product %s", spNamedLayer->GetHash().c_str(),
                       spProduct->GetName().c_str());
                return nullptr;
            }
            else
            {
                KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown lock result %d for layer %s in product %s", static_cast<int>(eResult),
                       spNamedLayer->GetHash().c_str(), spProduct->GetName().c_str());
                return nullptr;
            }
        }
    }
    return spLockSet;
}

bool CLibrarianProduct::UpgradeToChangeLocks(const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet)
{
    if (KR_HANDED_IN_NULL(spLayerLockSet) || KR_IS_FALSE(spLayerLockSet->IsLocked()) ||
        KR_IS_FALSE(spLayerLockSet->GetLockType() == LAYER_LOCK_TYPE_REVOKABLE))
        return false;
    // A copy that keeps every lock alive: when two locks of the set share one installed layer,
    // a WRITE upgrade of one revokes the other and the set lets go of all its locks mid-walk.
    const CLibrarianLayerLockSet::LayerLockMap mapLayerLocks = spLayerLockSet->GetLayerLocks();
    for (const auto& [rStrHash, spLayerLock] : mapLayerLocks)
    {
        // Revoked during the walk: the set is blocked and holds nothing.
        if (!spLayerLockSet->IsLocked())
            return true;
        if (spLayerLock && !spLayerLock->IsLocked())
            continue;
        if (!UpgradeLayerLock(spLayerLockSet, spLayerLock))
        {
            spLayerLockSet->HandleFailed();
            return false;
        }
    }
    return true;
}

bool CLibrarianProduct::UpgradeLayerLock(const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet,
                                         const std::shared_ptr<CLibrarianLayerLock>& spLayerLock)
{
    if (KR_IS_NULL(spLayerLock))
        return false;
    const std::shared_ptr<CLayer> spLayer = spLayerLock->GetLayer();
    if (KR_IS_NULL(spLayer))
        return false;
    const std::shared_ptr<CLayerDiff>& spLayerDiff = spLayerLock->GetLayerDiff();
    const LayerLockType eNewLayerLockType =
        spLayerDiff && !spLayerDiff->HasDifferences() ? LAYER_LOCK_TYPE_READ : LAYER_LOCK_TYPE_WRITE;
    const std::shared_ptr<CLibrarianLayerLockState> spLockState = spLayerLock->GetLockState();
    if (KR_IS_NULL(spLockState))
        return false;
    if (KR_CALL_FAILED(spLockState->UpgradeLock(spLayerLock.get(), eNewLayerLockType)))
        return false;

    const LOCK_RESULT eResult = spLayerLock->GetLockResult();
    // A granted WRITE lock changes nothing yet: the layer's sync takes the layer over (product.xml,
    // folder name) once it may, so an update that fails part way leaves the installed layer whole.
    if (eResult == LOCK_RESULT_LOCKED)
        return true;
    if (eResult == LOCK_RESULT_NOLOCK)
    {
        // The set gives up every lock, the upgraded ones too; the caller sees it blocked.
        return !KR_CALL_FAILED(spLayerLockSet->AddBlockedByLock(spLayerLock->GetBlockedByLockType()));
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown lock result %d for layer %s in product %s", static_cast<int>(eResult),
           spLayer->GetHash().c_str(), m_strProduct.c_str());
    return false;
}
