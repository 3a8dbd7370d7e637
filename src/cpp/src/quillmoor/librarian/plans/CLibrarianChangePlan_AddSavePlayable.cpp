/*
 * Runs the save-playable plan as a step machine that Execute advances on each call. CreateLayer
 * turns the requested save folder into a layer and fixes its destination under the product folder.
 * AcquireLock then asks the librarian product for a WRITE lock on that layer, AddSavePlayable
 * installs the save, and ReleaseLock drops the lock. The layer, the two folders and the lock are
 * the state carried between calls. Reset clears that state so a refused lock without a known
 * blocker starts over, while the descriptor stays. Create loads the descriptor's product before
 * handing the plan out.
 */
#include "quillmoor/librarian/plans/CLibrarianChangePlan_AddSavePlayable.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/services/ContentPaths.h"

#include <cinttypes>
#include <cstdint>
#include <new>

CLibrarianChangePlan_AddSavePlayable::CLibrarianChangePlan_AddSavePlayable(IChangePlanHost* pLibrarian,
                                                                           const CSavePlayableDesc& rDesc)
    : CLibrarianChangePlan(pLibrarian, CKRString(), -1, CKRString()), m_objDesc(rDesc)
{
}

std::shared_ptr<CLibrarianChangePlan_AddSavePlayable>
CLibrarianChangePlan_AddSavePlayable::Create(IChangePlanHost* pLibrarian, const CSavePlayableDesc& rDesc)
{
    // Without a host there is no plan at all, rather than a plan that fails later.
    if (KR_HANDED_IN_NULL(pLibrarian))
        return nullptr;
    // With nothrow, an allocation failure gives a null pointer that KR_CREATION_FAILED catches
    // instead of an exception.
    std::shared_ptr<CLibrarianChangePlan_AddSavePlayable> spChangePlan(
        new (std::nothrow) CLibrarianChangePlan_AddSavePlayable(pLibrarian, rDesc));
    if (KR_CREATION_FAILED(spChangePlan))
        return nullptr;
    // The plan's address is logged as 16 hex digits so this line can be matched with other lines
    // about the same plan.
    KR_LOG(QUILLMOOR, LVL_INFO, "0x%016" PRIXPTR ": Save in %s", reinterpret_cast<std::uintptr_t>(spChangePlan.get()),
           rDesc.GetPlayableDesc().GetProduct().c_str());
    // If the product cannot be loaded, the plan just made is dropped, since this pointer is its
    // only owner.
    if (KR_CALL_FAILED(spChangePlan->LoadLibrarianProduct(rDesc.GetPlayableDesc().GetProduct())))
        return nullptr;
    return spChangePlan;
}

bool CLibrarianChangePlan_AddSavePlayable::Execute()
{
    // A finished plan reports success on every later pass without touching the disk or the lock
    // again.
    if (GetChangeState() == CHANGE_STATE_FINISHED)
        return true;
    if (KR_CALL_FAILED(UpdateChangeState(CHANGE_STATE_IN_PROGRESS)))
        return false;
    // Either pointer missing means no layer yet, on the first pass or after Reset.
    if (!m_spLayer || !m_spNamedLayer)
    {
        if (KR_CALL_FAILED(CreateLayer()))
            return false;
        if (!m_spLayer || !m_spNamedLayer)
            return true;
    }
    if (!IsLayerLocked())
    {
        if (KR_CALL_FAILED(AcquireLock()))
            return false;
        // Refused: the status says what blocks the layer, and the next pass asks again.
        if (!IsLayerLocked())
            return true;
    }
    // The state turns FINISHED before the lock is dropped, so the layer stays locked until the
    // status says the save is installed.
    if (KR_CALL_FAILED(AddSavePlayable()))
        return false;
    if (KR_CALL_FAILED(UpdateChangeState(CHANGE_STATE_FINISHED)))
        return false;
    if (KR_CALL_FAILED(ReleaseLock()))
        return false;
    return true;
}

void CLibrarianChangePlan_AddSavePlayable::Reset()
{
    m_spLayer.reset();
    m_spNamedLayer.reset();
    m_strTempLayerDir = CKRString();
    m_strDestLayerDir = CKRString();
    m_spLayerLock.reset();
}

bool CLibrarianChangePlan_AddSavePlayable::SetNewPlayableInfo(const CKRString& rStrNewPlayableHash,
                                                              const CKRString& rStrNewPlayablePath)
{
    GetStatus().SetNewPlayableInfo(rStrNewPlayableHash, rStrNewPlayablePath);
    return true;
}

// The save folder is checked before anything reads it. The layer's hash then names the destination
// inside the product folder: product folder P and hash-derived name N give P/N.
bool CLibrarianChangePlan_AddSavePlayable::CreateLayer()
{
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = GetLibrarianProduct();
    if (KR_IS_NULL(spLibrarianProduct))
        return false;
    const CKRString strProductDir = spLibrarianProduct->GetProductDirectory();
    // The folder is the requester's word: nothing in it is read before it passed.
    if (!IsUsableSaveLayerDir(m_objDesc.GetSaveLayerDir(), strProductDir))
        return false;
    std::shared_ptr<CLayer> spLayer = CLayer::CreateFromSingleChunkDir(m_objDesc.GetSaveLayerDir());
    if (KR_CREATION_FAILED(spLayer))
        return false;
    std::shared_ptr<CNamedLayer> spNamedLayer = CNamedLayer::Create(spLayer->GetHash(), spLayer);
    if (KR_CREATION_FAILED(spNamedLayer))
        return false;
    CKRString strLayerDirName;
    if (KR_CALL_FAILED(CLayer::GetDirName(spLayer->GetHash(), strLayerDirName)))
        return false;
    m_strTempLayerDir = spLayer->GetLayerDir();
    const krpath pathDestLayerDir = krpath(strProductDir.View()) / krpath(strLayerDirName.View());
    // A layer folder found as a link would take the save's place, and be played from, as it is.
    if (!IsUsableManagedFolder(pathDestLayerDir))
        return false;
    m_strDestLayerDir = fs_path_text(pathDestLayerDir);
    // Members are set only after every check passes, so a failed pass leaves the plan without a
    // layer and the next pass calls CreateLayer again.
    m_spLayer = std::move(spLayer);
    m_spNamedLayer = std::move(spNamedLayer);
    return true;
}

bool CLibrarianChangePlan_AddSavePlayable::IsLayerLocked() const
{
    // An existing destination counts as locked, because the same content is installed already and
    // PlaceLayerDir will just remove the save folder.
    if (!m_strDestLayerDir.empty() && fs_exists(m_strDestLayerDir))
        return true;
    return m_spLayerLock && m_spLayerLock->GetLockResult() == LOCK_RESULT_LOCKED;
}

bool CLibrarianChangePlan_AddSavePlayable::AcquireLock()
{
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = GetLibrarianProduct();
    if (KR_IS_NULL(spLibrarianProduct))
        return false;
    if (KR_IS_NULL(m_spNamedLayer))
        return false;
    // Any earlier lock is dropped before asking again, so a refused request leaves no lock kept by
    // the plan.
    m_spLayerLock.reset();
    const std::shared_ptr<CLibrarianLayerLock> spLayerLock =
        spLibrarianProduct->AcquireLayerLock(LAYER_LOCK_TYPE_WRITE, m_spNamedLayer);
    if (KR_IS_NULL(spLayerLock))
        return false;
    // A refusal without a known blocker resets the plan, dropping the layer made this pass.
    if (KR_CALL_FAILED(UpdateStatus(spLayerLock)))
        return false;
    // Only a granted lock is kept, so IsLayerLocked stays false after a refusal and the next pass
    // asks again.
    if (spLayerLock->GetLockResult() == LOCK_RESULT_LOCKED)
        m_spLayerLock = spLayerLock;
    return true;
}

bool CLibrarianChangePlan_AddSavePlayable::ReleaseLock()
{
    // This clears only the plan's reference. IsLayerLocked still holds afterwards because the
    // destination folder now exists.
    m_spLayerLock.reset();
    return true;
}
