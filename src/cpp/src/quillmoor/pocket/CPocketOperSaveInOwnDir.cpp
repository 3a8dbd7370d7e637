/*
 * Builds the save's description and hash-named layer, then moves the written folder into a second
 * new folder under the layer's folder name and writes the product file beside it. The layer is
 * repointed at the moved folder before the product is built, and the recorded playable path is the
 * outer folder rather than the layer folder.
 */
#include "quillmoor/pocket/CPocketOperSaveInOwnDir.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProductXMLWriter.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CSavePlayableDesc.h"

bool CPocketOperSaveInOwnDir::GenerateSaveLayerDir(CKRString& rStrTempSaveLayer)
{
    return GenerateSaveLayerDirInContentDir(rStrTempSaveLayer);
}

bool CPocketOperSaveInOwnDir::WriteSavePlayable()
{
    if (KR_IS_NULL(m_spPocket))
        return false;
    CSavePlayableDesc objDesc;
    std::shared_ptr<CPlayable> spPlayable;
    std::shared_ptr<CNamedLayer> spNamedLayer;
    if (!MakeSaveDescAndLayer(CProduct::LOAD_MODS | CProduct::LOAD_SAVES,
                              "spProduct->LoadProduct(CProduct::LOAD_MODS | CProduct::LOAD_SAVES)", objDesc, spPlayable,
                              spNamedLayer))
        return false;
    const std::shared_ptr<CLayer>& spLayer = spNamedLayer->GetLayer();
    CKRString strLayerDirName;
    // The hash gives the name the written folder takes in its new place.
    if (KR_CALL_FAILED(CLayer::GetDirName(spLayer->GetHash(), strLayerDirName)))
        return false;
    CKRString strPlayableDir;
    // A second random folder below the content folder's .TempSaveLayers, which becomes the new
    // playable's folder and holds both the layer folder and the product file.
    if (KR_CALL_FAILED(GenerateSaveLayerDir(strPlayableDir)))
        return false;
    const krpath pathTempLayerDir(m_strTempSaveLayer.View());
    // For a playable folder P and a layer folder name N, the written folder moves to P/N.
    const krpath pathDestLayerDir = krpath(strPlayableDir.View()) / strLayerDirName.View();
    const CKRString strDestLayerDir = fs_path_text(pathDestLayerDir);
    if (KR_CALL_FAILED(fs_rename(pathTempLayerDir, pathDestLayerDir)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to rename from: %s", m_strTempSaveLayer.c_str());
        KR_LOG(QUILLMOOR, LVL_ERROR, "                   to: %s", strDestLayerDir.c_str());
        return false;
    }
    // Repointed before CreateSavePlayableProduct reads the named layer that holds this layer.
    if (KR_CALL_FAILED(spLayer->SetLayerDir(strDestLayerDir)))
        return false;
    const std::shared_ptr<CProduct> spSavedPlayableProduct =
        CProduct::CreateSavePlayableProduct(objDesc, spPlayable, spNamedLayer, &m_strNewPlayableHash);
    if (KR_CREATION_FAILED(spSavedPlayableProduct))
        return false;
    const CKRString strPathProduct = fs_path_text(krpath(strPlayableDir.View()) / CProduct::PRODUCT_FILENAME);
    KR_LOG(QUILLMOOR, LVL_INFO, "Writing save playable product to: %s", strPathProduct.c_str());
    if (KR_CALL_FAILED(CProductXMLWriter::WriteProductFile(spSavedPlayableProduct.get(), strPathProduct)))
        return false;
    m_strNewPlayablePath = strPlayableDir;
    MarkFinished();
    return true;
}
