/*
 * Carries an authorized install from revokable locks to a recorded product, one step per pass.
 * Execute first gets locks through the revokable-lock base, then runs m_helpDiff until the set
 * holds layer diffs. StartInstalling upgrades the locks, saves the status with the change cost and
 * builds one layer sync per differing layer. UpdateInstalling steps every sync until all finish,
 * and FinishInstalling records the product and marks the plan FINISHED. The lock set, the diff
 * helper, the sync set and two flags carry progress between passes. StepAuthorizedPlan wraps all
 * of this with the plan's state changes and the stop on failure.
 */
#include "quillmoor/librarian/helpers/CChangePlanHelper_InstallCWProduct.h"

#include "krcommon/AddressForLog.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/helpers/CChangePlanHelper_ComputeChangeCost.h"
#include "quillmoor/librarian/helpers/CChangePlanLayerSync.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/protocol/CChangeCost.h"

#include <algorithm>

namespace {

// The plan's librarian product and the warehouse product it works towards; both must be there.
bool GetPlanProducts(CLibrarianChangePlan* pChangePlan, std::shared_ptr<CLibrarianProduct>& rSpLibrarianProduct,
                     std::shared_ptr<CProduct>& rSpCWProduct)
{
    // Each out-parameter is written before it is checked, so on a false return the librarian
    // product may already be set.
    rSpLibrarianProduct = pChangePlan->GetLibrarianProduct();
    if (KR_IS_NULL_NAMED(rSpLibrarianProduct, "spLibrarianProduct"))
        return false;
    rSpCWProduct = pChangePlan->GetCWProduct();
    if (KR_IS_NULL_NAMED(rSpCWProduct, "spCWProduct"))
        return false;
    return true;
}

// What product.xml describes, or what holds chunks, is installed: a failed update must leave it whole.
bool IsLayerInstalled(const CProduct& rInstalledProduct, const CLayer& rLayer)
{
    if (!rLayer.GetChunks().empty())
        return true;
    // Null releases are skipped; a layer without chunks counts as installed only when some release
    // names a layer with its hash.
    const CProduct::ReleaseList& vecReleases = rInstalledProduct.GetReleases();
    return std::any_of(vecReleases.begin(), vecReleases.end(), [&](const std::shared_ptr<CRelease>& spRelease)
                       { return spRelease && spRelease->GetNamedLayerByHash(rLayer.GetHash()); });
}

// An installed layer is taken over only once the plan's archives are whole on disk; a layer not
// installed yet is taken over at once, so its chunks unpack as their archives come.
std::shared_ptr<CChangePlanLayerSync> CreateLayerSync(CLibrarianChangePlan* pChangePlan,
                                                      const std::shared_ptr<CLibrarianLayerLock>& spLayerLock)
{
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = pChangePlan->GetLibrarianProduct();
    const std::shared_ptr<CLayer> spLibraryLayer = spLayerLock->GetLayer();
    if (KR_IS_NULL(spLibrarianProduct) || KR_IS_NULL(spLibrarianProduct->GetProduct()) || KR_IS_NULL(spLibraryLayer))
        return nullptr;
    const bool bInstalled = IsLayerInstalled(*spLibrarianProduct->GetProduct(), *spLibraryLayer);
    // Only a layer not yet installed is prepared for writing here, against the warehouse's
    // external layer; for an installed one bInstalled goes to the sync instead.
    if (!bInstalled &&
        KR_CALL_FAILED(spLibrarianProduct->PrepLayerForWrite(spLibraryLayer, spLayerLock->GetExternalLayer())))
        return nullptr;
    const std::shared_ptr<CChangePlanLayerSync> spLayerSync =
        CChangePlanLayerSync::Create(spLayerLock, pChangePlan->GetContentSrcDir(), bInstalled);
    if (KR_CREATION_FAILED(spLayerSync))
        return nullptr;
    return spLayerSync;
}

} // namespace

bool CChangePlanHelper_InstallCWProduct::InitLayerLockSet(const std::shared_ptr<CLibrarianLayerLockSet>& spLockSet)
{
    if (KR_HANDED_IN_NULL(spLockSet))
        return false;
    // Only a revokable, locked set is accepted; StartInstalling later upgrades it to change locks.
    if (KR_IS_FALSE(spLockSet->GetLockType() == LAYER_LOCK_TYPE_REVOKABLE))
        return false;
    if (KR_IS_FALSE(spLockSet->IsLocked()))
        return false;
    m_spLayerLockSet = spLockSet;
    return true;
}

void CChangePlanHelper_InstallCWProduct::Reset()
{
    m_spLayerLockSet.reset();
    // The diff helper is reset with the lock set; otherwise its finished flag would let the next
    // pass skip diffing a fresh set.
    m_helpDiff.Reset();
    m_setLayerSyncs.clear();
    m_bIsInstalling = false;
    m_bIsFinished = false;
}

bool CChangePlanHelper_InstallCWProduct::Execute(CLibrarianChangePlan* pChangePlan)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    if (KR_IS_FALSE(pChangePlan->GetChangeState() == CHANGE_STATE_IN_PROGRESS))
        return false;
    // A refused request is not an error: AcquireLayerLocks succeeds but nothing is held, so the
    // pass returns true and the next pass asks again.
    if (!AreLayersLocked())
    {
        if (KR_CALL_FAILED(AcquireLayerLocks(pChangePlan)))
            return false;
        if (!AreLayersLocked())
            return true;
    }
    // Diffing here passes false for bHashFiles, so files that pass the size and recorded-hash
    // tests are not hashed.
    if (!m_helpDiff.IsFinished())
    {
        if (KR_CALL_FAILED_NAMED(m_helpDiff.Execute(pChangePlan, m_spLayerLockSet, false),
                                 "m_helpDiff.Execute(pChangePlan, m_spLayerLockSet)"))
            return false;
        if (!m_helpDiff.IsFinished())
            return true;
    }
    if (m_bIsFinished)
        return true;
    // Start and update can run in the same pass: a successful start sets m_bIsInstalling, so the
    // syncs get their first step at once. A start held back by readers leaves the flag false and
    // the pass ends.
    if (!m_bIsInstalling && KR_CALL_FAILED(StartInstalling(pChangePlan)))
        return false;
    if (m_bIsInstalling && KR_CALL_FAILED(UpdateInstalling(pChangePlan)))
        return false;
    return true;
}

bool CChangePlanHelper_InstallCWProduct::StartInstalling(CLibrarianChangePlan* pChangePlan)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    if (KR_IS_NULL(m_spLayerLockSet))
        return false;
    if (KR_IS_FALSE(!m_bIsInstalling))
        return false;
    if (KR_IS_FALSE(m_spLayerLockSet->IsLocked()))
        return false;
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = pChangePlan->GetLibrarianProduct();
    if (KR_IS_NULL(spLibrarianProduct))
        return false;
    // Another plan's diff may still be reading a layer this install is about to change; it is
    // done within a pass or two, so the install starts once it is.
    if (m_spLayerLockSet->IsAnyLayerBeingRead())
        return true;
    KR_LOG(QUILLMOOR, LVL_INFO, "Starting to install for " KR_ADDRESS_FORMAT, AddressForLog(pChangePlan));

    // A status without blocking kinds resets the plan, and with it this helper: hold the set.
    const std::shared_ptr<CLibrarianLayerLockSet> spLayerLockSet = m_spLayerLockSet;
    if (KR_CALL_FAILED(spLibrarianProduct->UpgradeToChangeLocks(m_spLayerLockSet)))
        return false;
    if (KR_CALL_FAILED(pChangePlan->UpdateStatus(m_spLayerLockSet)))
        return false;
    // When the set is no longer locked after the status update, the pass returns true without
    // building syncs or setting m_bIsInstalling.
    if (!spLayerLockSet->IsLocked())
        return true;

    // The cost comes from the upgraded set and is saved in the plan's status together with the
    // current state.
    CChangeCost objChangeCost;
    if (KR_CALL_FAILED(m_spLayerLockSet->ComputeChangeCost(objChangeCost)))
        return false;
    LayerSyncSet setLayerSyncs;
    if (!CreateLayerSyncs(pChangePlan, setLayerSyncs))
        return false;
    const CChangePlanStatus objStatus(pChangePlan->GetChangeState(), objChangeCost);
    if (KR_CALL_FAILED(pChangePlan->SetStatus(objStatus)))
        return false;
    // Syncs are built in a local set and moved in only after the status is saved, so any failure
    // above leaves m_setLayerSyncs empty and m_bIsInstalling false.
    m_bIsInstalling = true;
    m_setLayerSyncs = std::move(setLayerSyncs);
    return true;
}

bool CChangePlanHelper_InstallCWProduct::CreateLayerSyncs(CLibrarianChangePlan* pChangePlan,
                                                          LayerSyncSet& rSetLayerSyncs)
{
    // Locks without a diff are skipped. A differing layer must hold a WRITE lock and gets a sync;
    // a layer without differences must hold only a READ lock and has its hash and layer dir saved
    // here instead.
    for (const auto& [rStrHash, spLayerLock] : m_spLayerLockSet->GetLayerLocks())
    {
        if (KR_IS_NULL(spLayerLock))
            return false;
        const std::shared_ptr<CLayerDiff>& spLayerDiff = spLayerLock->GetLayerDiff();
        if (!spLayerDiff)
            continue;
        const std::shared_ptr<CLayer>& spCWLayer = spLayerDiff->GetLayer();
        if (KR_IS_NULL(spCWLayer))
            return false;
        if (spLayerDiff->HasDifferences())
        {
            if (KR_IS_FALSE(spLayerLock->GetLockType() == LAYER_LOCK_TYPE_WRITE))
                return false;
            const std::shared_ptr<CChangePlanLayerSync> spLayerSync = CreateLayerSync(pChangePlan, spLayerLock);
            if (!spLayerSync)
                return false;
            rSetLayerSyncs.insert(spLayerSync);
        }
        else
        {
            if (KR_IS_FALSE(spLayerLock->GetLockType() == LAYER_LOCK_TYPE_READ))
                return false;
            if (KR_CALL_FAILED(spCWLayer->UpdateHashAndSaveLayerDir()))
                return false;
            // A librarian that died after writing the layer's list left its downloads beside it.
            const krpath pathArchivesDir(std::string_view(spCWLayer->GetLayerDir() + SZ_CHUNK_ARCHIVES_DIR_SUFFIX));
            if (fs_exists(pathArchivesDir) && KR_CALL_FAILED(fs_remove_all(pathArchivesDir)))
                return false;
        }
    }
    return true;
}

bool CChangePlanHelper_InstallCWProduct::CanInstall(CLibrarianChangePlan* pChangePlan) const
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    if (KR_IS_FALSE(AreLayersLocked()))
        return false;
    if (KR_IS_FALSE(IsInstalling()))
        return false;
    return true;
}

bool CChangePlanHelper_InstallCWProduct::UpdateInstalling(CLibrarianChangePlan* pChangePlan)
{
    if (!CanInstall(pChangePlan))
        return false;
    // With no differing layers the set is empty, bAllFinished stays true and the install finishes
    // in its first update.
    bool bAllFinished = true;
    // Every sync gets its step each pass; one still waiting holds back none of the others.
    for (const std::shared_ptr<CChangePlanLayerSync>& spLayerSync : m_setLayerSyncs)
    {
        if (KR_IS_NULL(spLayerSync))
            return false;
        if (KR_CALL_FAILED(spLayerSync->Execute(pChangePlan)))
            return false;
        if (!spLayerSync->IsFinished())
            bAllFinished = false;
    }
    // While any sync is unfinished, the pass only checks whether pending take-overs may start;
    // FinishInstalling runs once every sync reports finished.
    if (!bAllFinished)
        return TakeOverWhenArchivesAreOnDisk(pChangePlan);
    if (KR_CALL_FAILED(FinishInstalling(pChangePlan)))
        return false;
    return true;
}

bool CChangePlanHelper_InstallCWProduct::TakeOverWhenArchivesAreOnDisk(CLibrarianChangePlan* pChangePlan)
{
    // Every layer's archives count, so no installed layer changes while any download may still fail.
    bool bAnyPending = false;
    for (const std::shared_ptr<CChangePlanLayerSync>& spLayerSync : m_setLayerSyncs)
    {
        // One sync whose archives are still missing ends the check for this pass with true.
        // Example: with one installed layer pending take-over and one new layer, the take-over
        // starts only in the first pass where both report their archives on disk.
        if (!spLayerSync->AreArchivesOnDisk())
            return true;
        bAnyPending = bAnyPending || spLayerSync->IsTakeOverPending();
    }
    if (!bAnyPending)
        return true;
    KR_LOG(QUILLMOOR, LVL_INFO, "Every archive is on disk; taking the installed layers over for " KR_ADDRESS_FORMAT,
           AddressForLog(pChangePlan));
    for (const std::shared_ptr<CChangePlanLayerSync>& spLayerSync : m_setLayerSyncs)
    {
        if (spLayerSync->IsTakeOverPending() && KR_CALL_FAILED(spLayerSync->TakeOver(pChangePlan)))
            return false;
    }
    return true;
}

bool CChangePlanHelper_InstallCWProduct::FinishInstalling(CLibrarianChangePlan* pChangePlan)
{
    if (!CanInstall(pChangePlan))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Finishing install for " KR_ADDRESS_FORMAT, AddressForLog(pChangePlan));
    std::shared_ptr<CLibrarianProduct> spLibrarianProduct;
    std::shared_ptr<CProduct> spCWProduct;
    if (!GetPlanProducts(pChangePlan, spLibrarianProduct, spCWProduct))
        return false;
    // The product goes into metadata before the state becomes FINISHED. If either call fails,
    // m_bIsFinished stays false and the syncs and lock set are kept.
    if (KR_CALL_FAILED(spLibrarianProduct->AddProductToMetadata(spCWProduct)))
        return false;
    if (KR_CALL_FAILED(pChangePlan->UpdateChangeState(CHANGE_STATE_FINISHED)))
        return false;
    m_bIsFinished = true;
    // Dropping the syncs and the lock set here ends this helper's hold on the layers.
    m_setLayerSyncs.clear();
    m_spLayerLockSet.reset();
    return true;
}

bool CChangePlanHelper_InstallCWProduct::StepAuthorizedPlan(CLibrarianChangePlan* pChangePlan,
                                                            CChangePlanHelper_ComputeChangeCost& rCostHelper)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    // The texts name the calls as each plan makes them.
    if (pChangePlan->GetChangeState() == CHANGE_STATE_READY_TO_START)
    {
        if (KR_CALL_FAILED_NAMED(pChangePlan->UpdateChangeState(CHANGE_STATE_IN_PROGRESS),
                                 "UpdateChangeState(CHANGE_STATE_IN_PROGRESS)"))
            return false;
        // The cost helper gives up its set here. If that set is not revokable or not locked,
        // InitLayerLockSet fails after the plan has already moved to IN_PROGRESS.
        if (KR_CALL_FAILED_NAMED(InitLayerLockSet(rCostHelper.ReleaseLayerLocks()),
                                 "m_helperInstallCWProduct.InitLayerLockSet("
                                 "m_helperComputeChangeCost.ReleaseLayerLocks())"))
            return false;
    }
    // In any state other than IN_PROGRESS the plan is left untouched and the step counts as a
    // success.
    if (pChangePlan->GetChangeState() != CHANGE_STATE_IN_PROGRESS)
        return true;
    if (KR_CALL_FAILED_NAMED(Execute(pChangePlan), "m_helperInstallCWProduct.Execute(this)"))
    {
        // The plan ends in ERROR and is not stepped again. Its work stops first, so no queued
        // extraction writes into a layer once the plan holds it no longer; then its locks go, so
        // the installed release it left whole plays while its petitions still follow it.
        pChangePlan->StopWork();
        Reset();
        return false;
    }
    if (IsFinished() && KR_CALL_FAILED_NAMED(pChangePlan->UpdateChangeState(CHANGE_STATE_FINISHED),
                                             "UpdateChangeState(CHANGE_STATE_FINISHED)"))
        return false;
    return true;
}
