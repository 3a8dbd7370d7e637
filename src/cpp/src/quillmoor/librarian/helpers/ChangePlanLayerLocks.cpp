/*
 * Asks the plan's librarian product for a lock set on every layer of the plan's warehouse product
 * and records the answer in the plan's status. A granted set is rejected if any layer folder, or
 * any download folder beside one, is not a usable managed folder. The revokable variant first
 * drops the held set, then hands back only a set that was granted.
 */
#include "quillmoor/librarian/helpers/ChangePlanLayerLocks.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/helpers/CChangePlanLayerSync.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/services/ContentPaths.h"

namespace {

// Every layer folder of a granted set, and for a set that may change content the downloads
// folder beside each, is a real folder or not there yet: the plan refuses before the diff reads,
// the extra-file removal deletes or a download writes anything through a link.
bool AreLayerFoldersUsable(const CLibrarianLayerLockSet& rLayerLockSet)
{
    // Only a granted set is checked; a refused one passes and is recorded as refused.
    if (!rLayerLockSet.IsLocked())
        return true;
    // Only a revokable set may change content, so only then is each download folder checked as
    // well; for a layer at dir/abc that is dir/abc-archives.
    const bool bMayChange = rLayerLockSet.GetLockType() == LAYER_LOCK_TYPE_REVOKABLE;
    for (const auto& [rStrHash, spLayerLock] : rLayerLockSet.GetLayerLocks())
    {
        const std::shared_ptr<CLayer> spLayer = spLayerLock ? spLayerLock->GetLayer() : nullptr;
        // A lock without a layer fails the whole set instead of being skipped.
        if (KR_IS_NULL(spLayer))
            return false;
        const CKRString& rStrLayerDir = spLayer->GetLayerDir();
        if (!IsUsableManagedFolder(krpath(rStrLayerDir.View())))
            return false;
        if (bMayChange && !IsUsableManagedFolder(krpath(std::string_view(rStrLayerDir + SZ_CHUNK_ARCHIVES_DIR_SUFFIX))))
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<CLibrarianLayerLockSet> AcquirePlanLayerLockSet(CLibrarianChangePlan* pChangePlan,
                                                                LayerLockType eLockType)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return nullptr;
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = pChangePlan->GetLibrarianProduct();
    if (KR_IS_NULL(spLibrarianProduct))
        return nullptr;
    const std::shared_ptr<CProduct> spCWProduct = pChangePlan->GetCWProduct();
    if (KR_IS_NULL(spCWProduct))
        return nullptr;
    const std::shared_ptr<CLibrarianLayerLockSet> spLayerLockSet =
        spLibrarianProduct->AcquireLayerLockSet(eLockType, spCWProduct);
    if (KR_CREATION_FAILED(spLayerLockSet))
        return nullptr;
    if (!AreLayerFoldersUsable(*spLayerLockSet))
        return nullptr;
    // The status is updated only after the folder check, so a rejected set never reaches it.
    if (KR_CALL_FAILED(pChangePlan->UpdateStatus(spLayerLockSet)))
        return nullptr;
    return spLayerLockSet;
}

bool ReacquireRevokablePlanLocks(CLibrarianChangePlan* pChangePlan, std::shared_ptr<CLibrarianLayerLockSet>& rSpHeld,
                                 std::shared_ptr<CLibrarianLayerLockSet>& rSpGranted)
{
    // Both are cleared first, so after any failure the caller holds no set and gets none.
    rSpGranted.reset();
    rSpHeld.reset();
    const std::shared_ptr<CLibrarianLayerLockSet> spLayerLockSet =
        AcquirePlanLayerLockSet(pChangePlan, LAYER_LOCK_TYPE_REVOKABLE);
    if (!spLayerLockSet)
        return false;
    // A refused set still returns true with rSpGranted empty, which lets the caller tell refusal
    // apart from failure.
    if (spLayerLockSet->IsLocked())
        rSpGranted = spLayerLockSet;
    return true;
}
