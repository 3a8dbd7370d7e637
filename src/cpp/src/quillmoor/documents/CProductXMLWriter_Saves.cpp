// Filing save playables into their own folders below the product's ".savelayers" before the
// product document is written.

#include "quillmoor/documents/CProductXMLWriter.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProductSaveXMLParser.h"
#include "quillmoor/documents/CProductSaveXMLWriter.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

// Does nothing and reports success unless saves live in the product folder. Only SAVE and
// AUTO_SAVE playables are filed. The first failure stops the walk, and saves filed before it stay
// where they were moved.
bool CProductXMLWriter::WriteSaves()
{
    if (KR_IS_NULL(m_pProduct))
        return false;
    if (!CProduct::AreSavesInProductDir())
        return true;
    // The loops walk local list values, so any change to the product's own lists while filing does
    // not disturb the iteration.
    const CProduct::ReleaseList vecReleases = m_pProduct->GetReleases();
    for (const std::shared_ptr<CRelease>& spRelease : vecReleases)
    {
        if (KR_IS_NULL(spRelease))
            return false;
        const CRelease::PlayableList vecPlayables = spRelease->GetPlayables();
        for (const std::shared_ptr<CPlayable>& spPlayable : vecPlayables)
        {
            if (KR_IS_NULL(spPlayable))
                return false;
            if (spPlayable->GetType() != PLAYABLE_TYPE_SAVE && spPlayable->GetType() != PLAYABLE_TYPE_AUTO_SAVE)
                continue;
            if (!FileSave(spRelease, spPlayable))
                return false;
        }
    }
    return true;
}

// Moves the save's layer folder to the folder its hash names and describes it there. A save
// already described there is left as it is, and nothing that is there already is deleted.
bool CProductXMLWriter::FileSave(const std::shared_ptr<CRelease>& spRelease, const std::shared_ptr<CPlayable>& spPlayable)
{
    // The save's hash gives the name of its target folder; a failed or empty result refuses the
    // save before anything is created.
    CKRString strHashDir;
    if (KR_CALL_FAILED(CLayer::GetDirName(spPlayable->GetHash(), strHashDir)) || KR_IS_FALSE(!strHashDir.empty()))
        return false;
    // The target is <product folder>/SAVE_LAYERS_DIRNAME/<hash folder>. It is created up front, so
    // the emptiness test below sees a folder that exists.
    const krpath pathSaveLayerDir =
        krpath(m_pProduct->GetProductDirectory().View()) / CProduct::SAVE_LAYERS_DIRNAME / krpath(strHashDir.View());
    if (!fs_exists(pathSaveLayerDir) && KR_CALL_FAILED(fs_create_directories(pathSaveLayerDir)))
        return false;
    const krpath pathSaveFile = pathSaveLayerDir / CProductSaveXMLParser::SAVE_FILENAME;
    // A description already present marks the save as filed: its layer is not moved, and this
    // still counts as success.
    if (fs_exists(pathSaveFile))
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Skipping existing save: %s", pathSaveFile.c_str());
        return true;
    }

    // Builds a one-release product holding only this save and its named save layer, under the same
    // product name and release version. This is the document that is checked and then written
    // beside the layer.
    std::shared_ptr<CProduct> spNewProduct = CProduct::Create();
    if (KR_CREATION_FAILED(spNewProduct))
        return false;
    if (KR_CALL_FAILED(spNewProduct->SetName(m_pProduct->GetName())))
        return false;
    std::shared_ptr<CRelease> spNewRelease =
        CRelease::Create(spRelease->GetVersion(), spRelease->GetExtension(), false, spNewProduct);
    if (KR_CREATION_FAILED(spNewRelease))
        return false;
    if (KR_CALL_FAILED(spNewProduct->AddRelease(spNewRelease)))
        return false;
    if (KR_CALL_FAILED(spNewRelease->AddPlayable(spPlayable)))
        return false;
    std::shared_ptr<CNamedLayer> spNamedLayer = spPlayable->GetNamedSaveLayer();
    if (KR_IS_NULL(spNamedLayer))
        return false;
    const std::shared_ptr<CLayer>& spLayer = spNamedLayer->GetLayer();
    if (KR_IS_NULL(spLayer))
        return false;
    if (KR_CALL_FAILED(spNewRelease->AddLayer(spNamedLayer)))
        return false;

    // Nothing is moved for a save whose description could not be written or read back.
    if (!CProductXMLWriterElements::IsReadable(*spNewProduct, CProductXMLWriterElements::SAVE_DOCUMENT))
        return false;

    // When the layer already sits in the target folder, no rename happens and only the description
    // is written.
    const krpath pathOldSaveLayerDir(spLayer->GetLayerDir().View());
    if (!fs_equivalent(pathOldSaveLayerDir, pathSaveLayerDir))
    {
        // The rename replaces an empty folder; anything else there belongs to another save.
        if (!fs_is_empty(pathSaveLayerDir))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR,
                   "Can't file the save in '%s' into '%s': that folder already holds other content.",
                   pathOldSaveLayerDir.c_str(), pathSaveLayerDir.c_str());
            return false;
        }
        KR_LOG(QUILLMOOR, LVL_INFO, "Renaming '%s' to '%s'", pathOldSaveLayerDir.c_str(), pathSaveLayerDir.c_str());
        // Reached only when the target folder is empty, which includes the case where it was
        // created just above.
        if (KR_CALL_FAILED(fs_rename(pathOldSaveLayerDir, pathSaveLayerDir)))
            return false;
    }
    // The description is written last, so its presence, which the existence check above tests,
    // follows a completed move.
    const CKRString strSaveFile = fs_path_text(pathSaveFile);
    if (KR_CALL_FAILED(CProductSaveXMLWriter::WriteProductFile(spNewProduct, strSaveFile)))
        return false;
    return true;
}
