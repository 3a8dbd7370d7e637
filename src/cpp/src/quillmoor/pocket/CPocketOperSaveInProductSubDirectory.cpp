/*
 * Keeps a save beside its product. The extension writes into a random folder under the product
 * folder's .tempsavelayers, and a save product file is written into that folder. The whole folder
 * is then renamed to <product folder>/SAVE_LAYERS_DIRNAME/<hash folder name>. That final place
 * depends on the new playable's hash, so it can only be worked out after
 * CreateSavePlayableProduct. The recorded playable path is the layer folder itself.
 */
#include "quillmoor/pocket/CPocketOperSaveInProductSubDirectory.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProductSaveXMLWriter.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CSavePlayableDesc.h"

bool CPocketOperSaveInProductSubDirectory::GenerateSaveLayerDir(CKRString& rStrTempSaveLayer)
{
    if (KR_IS_NULL(m_spPocket))
        return false;
    const krpath pathProductFile(m_spPocket->GetProductFile().View());
    if (KR_IS_FALSE(pathProductFile.has_parent_path()))
        return false;
    const krpath pathBaseDir = pathProductFile.parent_path() / ".tempsavelayers";
    // Checked before anything is made, so the temporary folder is never created behind a symbolic
    // link.
    if (!AreSaveFoldersReal(pathBaseDir))
        return false;
    return GenerateRandomSaveLayerDir(fs_path_text(pathBaseDir), rStrTempSaveLayer);
}

bool CPocketOperSaveInProductSubDirectory::GetFinalSaveLayerDir(CKRString& rStrDestLayerDir)
{
    // Needs the hash that CreateSavePlayableProduct fills in, so this only works after the product
    // is built. An empty hash or hash folder name fails.
    if (KR_IS_NULL(m_spPocket) || KR_IS_FALSE(!m_strNewPlayableHash.empty()))
        return false;
    const krpath pathProductFile(m_spPocket->GetProductFile().View());
    if (KR_IS_FALSE(pathProductFile.has_parent_path()))
        return false;
    CKRString strHashDir;
    if (KR_CALL_FAILED(CLayer::GetDirName(m_strNewPlayableHash, strHashDir)) || KR_IS_FALSE(!strHashDir.empty()))
        return false;
    const krpath pathSaveLayersDir = pathProductFile.parent_path() / CProduct::SAVE_LAYERS_DIRNAME;
    // For a product file at C/P/<product file> and a hash folder name H, the destination is
    // C/P/<SAVE_LAYERS_DIRNAME>/H.
    const krpath pathDestLayerDir = pathSaveLayersDir / strHashDir.View();
    if (!AreSaveFoldersReal(pathDestLayerDir))
        return false;
    rStrDestLayerDir = fs_path_text(pathDestLayerDir);
    // Only the parent is created: the destination itself must not exist for the rename that
    // follows.
    if (fs_exists(pathSaveLayersDir))
        return true;
    if (KR_CALL_FAILED(fs_create_directories(pathSaveLayersDir)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "fs_create_directories(%s) failed.", fs_path_text(pathSaveLayersDir).c_str());
        return false;
    }
    return true;
}

bool CPocketOperSaveInProductSubDirectory::WriteSavePlayable()
{
    if (KR_IS_NULL(m_spPocket))
        return false;
    CSavePlayableDesc objDesc;
    std::shared_ptr<CPlayable> spPlayable;
    std::shared_ptr<CNamedLayer> spNamedLayer;
    // Only mods are loaded here, not saves, unlike the other two strategies.
    if (!MakeSaveDescAndLayer(CProduct::LOAD_MODS, "spProduct->LoadProduct(CProduct::LOAD_MODS)", objDesc, spPlayable,
                              spNamedLayer))
        return false;
    const std::shared_ptr<CProduct> spSavedPlayableProduct =
        CProduct::CreateSavePlayableProduct(objDesc, spPlayable, spNamedLayer, &m_strNewPlayableHash);
    if (KR_CREATION_FAILED(spSavedPlayableProduct))
        return false;
    CKRString strDestLayerDir;
    // Must come after the product, because the destination's name comes from the hash the product
    // step filled in.
    if (KR_CALL_FAILED(GetFinalSaveLayerDir(strDestLayerDir)))
        return false;
    // Written into the temporary folder before the rename, so it moves with the layer into its
    // final place.
    const CKRString strPathProduct = fs_path_text(krpath(m_strTempSaveLayer.View()) / "product_save.xml");
    KR_LOG(QUILLMOOR, LVL_INFO, "Writing save playable product to: %s", strPathProduct.c_str());
    if (KR_CALL_FAILED(CProductSaveXMLWriter::WriteProductFile(spSavedPlayableProduct.get(), strPathProduct)))
        return false;
    const krpath pathTempLayerDir(m_strTempSaveLayer.View());
    const krpath pathDestLayerDir(strDestLayerDir.View());
    // rename(2) would replace an empty folder there; a save never lands on a folder that exists.
    const bool bRenamed = !fs_exists(pathDestLayerDir) && fs_rename(pathTempLayerDir, pathDestLayerDir);
    if (KR_CALL_FAILED_NAMED(bRenamed, "fs_rename(pathTempLayerDir, pathDestLayerDir)"))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to rename from: %s", m_strTempSaveLayer.c_str());
        KR_LOG(QUILLMOOR, LVL_ERROR, "                   to: %s", strDestLayerDir.c_str());
        return false;
    }
    // The new playable's path is the layer folder itself, which holds product_save.xml.
    m_strNewPlayablePath = strDestLayerDir;
    MarkFinished();
    return true;
}
