/*
 * Fills in the user-folder save strategy's hooks for CPocketOperSave. The temporary save folder is
 * derived from the save name. The product is loaded with its mods and saves, and reported as
 * locked as soon as it loads. The new layer is read as a single-chunk folder, and the product's
 * saves are written at the end of the default write step.
 */
#include "quillmoor/pocket/CPocketOperSaveInUserDir.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/pocket/GenerateGUID.h"

bool CPocketOperSaveInUserDir::GenerateSaveLayerDir(CKRString& rStrTempSaveLayer)
{
    return GenerateSaveLayerDirFromSaveName(rStrTempSaveLayer);
}

// No lock is taken here: a product that loads returns LOCKED, so WriteSavePlayable never sees BUSY
// from this strategy. Any load failure returns ERROR and leaves rspProduct untouched.
LockAttemptResult CPocketOperSaveInUserDir::LoadProductForWritingSave(const CKRString& strProductFile,
                                                                      std::shared_ptr<CProduct>& rspProduct)
{
    std::shared_ptr<CProduct> spProduct = CProduct::CreateFromFile(strProductFile);
    if (KR_IS_NULL(spProduct))
        return LOCK_ATTEMPT_ERROR;
    if (KR_CALL_FAILED(spProduct->LoadProduct(CProduct::LOAD_MODS | CProduct::LOAD_SAVES)))
        return LOCK_ATTEMPT_ERROR;
    rspProduct = std::move(spProduct);
    return LOCK_ATTEMPT_LOCKED;
}

std::shared_ptr<CLayer> CPocketOperSaveInUserDir::CreateLayer(const CKRString& strLayerDir)
{
    return CLayer::CreateFromSingleChunkDir(strLayerDir);
}

bool CPocketOperSaveInUserDir::GeneratePlayableName(const std::shared_ptr<CPlayable>& spSavedFromPlayable,
                                                    const CKRString&, CKRString& rStrName)
{
    if (KR_HANDED_IN_NULL(spSavedFromPlayable))
        return false;
    const PlayableType eType = spSavedFromPlayable->GetType();
    // For example, saving while an auto-save is running reuses that auto-save's name. Saving from
    // a release's own playable gets a fresh GUID.
    rStrName = eType == PLAYABLE_TYPE_SAVE || eType == PLAYABLE_TYPE_AUTO_SAVE ? spSavedFromPlayable->GetName()
                                                                               : GenerateGUID();
    return true;
}

// Fails only when the product's WriteSaves call fails; WriteSavePlayable checks the save document
// itself afterwards.
bool CPocketOperSaveInUserDir::WriteSavesToDisk(const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spProduct))
        return false;
    return !KR_CALL_FAILED(spProduct->WriteSaves());
}
