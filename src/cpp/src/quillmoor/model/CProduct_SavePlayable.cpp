/*
 * Builds a product that exists only in memory, to hold one new save. It has one release at the
 * described release version and one playable made from the save description. The playable's layers
 * are the saved layer first, then the running playable's named layers whose layer folders the save
 * keeps, in their running order. Kept layers go into both the new playable and the release. The
 * saved layer joins the release only after the playable, whose hash is computed once all its
 * layers are in place. Any failure returns null, and the partly built product is dropped.
 */
#include "quillmoor/model/CProduct.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/model/CSavePlayableDesc.h"

namespace {

// Writes the save description's fields to the info log, between divider lines.
void LogSavedPlayable(const CSavePlayableDesc& rSaveDesc)
{
    const CPlayableDesc& rPlayableDesc = rSaveDesc.GetPlayableDesc();
    KR_LOG(QUILLMOOR, LVL_INFO, "----- Saving Playable -----");
    KR_LOG(QUILLMOOR, LVL_INFO, "Product:          %s", rPlayableDesc.GetProduct().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Release:          %s", rPlayableDesc.GetRelease().ToString().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Owner:   %s", rPlayableDesc.GetOwner().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Type:    %s", ToString(rPlayableDesc.GetType()));
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Name:    %s", rPlayableDesc.GetName().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Version: %s", rPlayableDesc.GetVersion().ToString().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Params:  %s", rSaveDesc.GetPlayableParams().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "---------------------------");
}

} // namespace

std::shared_ptr<CProduct> CProduct::CreateSavePlayableProduct(const CSavePlayableDesc& rSaveDesc,
                                                              const std::shared_ptr<CPlayable>& spRunningPlayable,
                                                              const std::shared_ptr<CNamedLayer>& spSavedLayer,
                                                              CKRString* pNewPlayableHash)
{
    // Both the running playable and the saved layer must be given; a null for either returns null.
    if (KR_HANDED_IN_NULL(spRunningPlayable) || KR_HANDED_IN_NULL(spSavedLayer))
        return nullptr;
    const CPlayableDesc& rPlayableDesc = rSaveDesc.GetPlayableDesc();

    std::shared_ptr<CProduct> spProduct = Create();
    if (KR_CREATION_FAILED(spProduct))
        return nullptr;
    // The product is made with Create and not CreateFromFile, so it gets no file name, no folder
    // and no semaphore.
    if (KR_CALL_FAILED(spProduct->SetName(rPlayableDesc.GetProduct())))
        return nullptr;

    std::shared_ptr<CRelease> spRelease = CRelease::Create(rPlayableDesc.GetRelease(), false, spProduct);
    if (KR_CREATION_FAILED(spRelease))
        return nullptr;
    if (KR_CALL_FAILED(spProduct->AddRelease(spRelease)))
        return nullptr;

    std::shared_ptr<CPlayable> spNewPlayable =
        CPlayable::Create(rPlayableDesc.GetName(), rPlayableDesc.GetVersion(), rPlayableDesc.GetOwner(),
                          rPlayableDesc.GetType(), rSaveDesc.GetPlayableParams(), spRelease, CKRString());
    if (KR_IS_NULL(spNewPlayable))
        return nullptr;
    // The save records its creation time, the hash of the playable it was saved from, and its name
    // and description under the save's locale.
    if (KR_CALL_FAILED(spNewPlayable->SetCreateTimeToNow()))
        return nullptr;
    if (KR_CALL_FAILED(spNewPlayable->SetSavedFromPlayableHash(rSaveDesc.GetSavedFromPlayableHash())))
        return nullptr;
    if (KR_CALL_FAILED(spNewPlayable->AddLocalizedName(rSaveDesc.GetLocale(), rSaveDesc.GetSaveName())))
        return nullptr;
    if (KR_CALL_FAILED(spNewPlayable->AddLocalizedDescription(rSaveDesc.GetLocale(), rSaveDesc.GetSaveDesc())))
        return nullptr;

    LogSavedPlayable(rSaveDesc);

    // The saved layer is added first, so it leads the new playable's layer list.
    if (KR_CALL_FAILED(spNewPlayable->AddLayer(spSavedLayer)))
        return nullptr;

    KR_LOG(QUILLMOOR, LVL_INFO, "We're keeping %d layers", static_cast<int>(rSaveDesc.GetLayerDirsToKeep().size()));
    for (const CKRString& strKeep : rSaveDesc.GetLayerDirsToKeep())
        KR_LOG(QUILLMOOR, LVL_INFO, "Want to keep layer '%s'", strKeep.c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "And there are %d layers in the playable",
           static_cast<int>(spRunningPlayable->GetLayers().size()));

    // A null named layer or a null layer aborts the whole save instead of being skipped.
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : spRunningPlayable->GetLayers())
    {
        if (KR_IS_NULL(spNamedLayer))
            return nullptr;
        const std::shared_ptr<CLayer>& spLayer = spNamedLayer->GetLayer();
        if (KR_IS_NULL(spLayer))
            return nullptr;
        // The filter uses the layer's folder, not the named layer's name. For example, layers A in
        // folder "base" and B in folder "session", with only "base" kept, give the layer list:
        // saved layer, A.
        if (!rSaveDesc.ShouldKeepLayerDir(spLayer->GetLayerDir()))
        {
            KR_LOG(QUILLMOOR, LVL_INFO, "Skipping layer dir named %s: '%s'", spNamedLayer->GetName().c_str(),
                   spLayer->GetLayerDir().c_str());
            continue;
        }
        KR_LOG(QUILLMOOR, LVL_INFO, "Keeping layer dir named %s: '%s'", spNamedLayer->GetName().c_str(),
               spLayer->GetLayerDir().c_str());
        // The same shared pointer is handed to both the playable and the release.
        if (KR_CALL_FAILED(spNewPlayable->AddLayer(spNamedLayer)))
            return nullptr;
        if (KR_CALL_FAILED(spRelease->AddLayer(spNamedLayer)))
            return nullptr;
    }

    // UpdateHash runs only after the last layer is added. The hash reported through
    // pNewPlayableHash is read after this call.
    if (KR_CALL_FAILED(spNewPlayable->UpdateHash()))
        return nullptr;
    if (KR_CALL_FAILED(spRelease->AddPlayable(spNewPlayable)))
        return nullptr;
    // In the release, the saved layer comes after the kept layers.
    if (KR_CALL_FAILED(spRelease->AddLayer(spSavedLayer)))
        return nullptr;

    // The out parameter is optional; with null, the hash is simply not reported.
    if (pNewPlayableHash != nullptr)
        *pNewPlayableHash = spNewPlayable->GetHash();
    return spProduct;
}
