#include "quillmoor/librarian/plans/CLibrarianChangePlan_AddSavePlayable.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProductXMLWriter.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/services/ContentPaths.h"

bool CLibrarianChangePlan_AddSavePlayable::AddSavePlayable()
{
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = GetLibrarianProduct();
    if (KR_IS_NULL(spLibrarianProduct))
        return false;
    if (KR_IS_NULL(m_spLayer))
        return false;
    if (KR_IS_FALSE(IsLayerLocked()))
        return false;
    const std::shared_ptr<CPlayable> spRunningPlayable =
        spLibrarianProduct->GetInstalledPlayable(m_objDesc.GetRunningPlayableHash());
    if (KR_IS_NULL(spRunningPlayable))
        return false;

    // The new product is made before the save folder moves, so a save playable file that is
    // there already fails the plan while the save is still where the session left it. The
    // product shares the layer object, so it sees the folder the layer moves to.
    CKRString strNewPlayableHash;
    const std::shared_ptr<CProduct> spProduct =
        CProduct::CreateSavePlayableProduct(m_objDesc, spRunningPlayable, m_spNamedLayer, &strNewPlayableHash);
    if (KR_CREATION_FAILED(spProduct))
        return false;
    // The product is written beside the installed one: it files its save in the same product
    // folder (where the installed product filed it already), never below the working folder.
    const CKRString strProductDir = spLibrarianProduct->GetProductDirectory();
    if (KR_IS_FALSE(!strProductDir.empty()) || KR_CALL_FAILED(spProduct->SetProductDirectory(strProductDir)))
        return false;
    if (KR_IS_FALSE(IsValidContentHash(strNewPlayableHash.View())))
        return false;
    const krpath pathSavePlayable =
        krpath(strProductDir.View()) /
        krpath(CKRString::FormatString(SZ_SAVE_PLAYABLE_FILE_FORMAT, strNewPlayableHash.c_str()).View());
    const CKRString strPathSavePlayable = fs_path_text(pathSavePlayable);
    if (fs_exists(pathSavePlayable))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "File '%s' already exists.", strPathSavePlayable.c_str());
        return false;
    }

    // Checked again right before it moves: the folder may have changed while the lock was refused.
    if (!IsUsableSaveLayerDir(m_strTempLayerDir, strProductDir))
        return false;
    if (!PlaceLayerDir())
        return false;
    if (KR_CALL_FAILED(m_spLayer->SetLayerDir(m_strDestLayerDir)))
        return false;
    if (KR_CALL_FAILED(spLibrarianProduct->AddProductToMetadata(spProduct)))
        return false;

    KR_LOG(QUILLMOOR, LVL_INFO, "Writing save playable product to: %s", strPathSavePlayable.c_str());
    if (KR_CALL_FAILED(CProductXMLWriter::WriteProductFile(spProduct.get(), strPathSavePlayable)))
        return false;
    if (KR_CALL_FAILED(SetNewPlayableInfo(strNewPlayableHash, strPathSavePlayable)))
        return false;
    return true;
}

bool CLibrarianChangePlan_AddSavePlayable::PlaceLayerDir()
{
    const krpath pathTempLayerDir(m_strTempLayerDir.View());
    const krpath pathDestLayerDir(m_strDestLayerDir.View());
    if (fs_exists(pathDestLayerDir))
    {
        // The same save content is installed already: the copy in the save folder is not needed.
        KR_LOG(QUILLMOOR, LVL_INFO, "Destination layer directory already exists: %s", m_strDestLayerDir.c_str());
        KR_LOG(QUILLMOOR, LVL_INFO, "        Removing temp save layer directory: %s", m_strTempLayerDir.c_str());
        // A folder that could not be removed is logged and left; the save is installed either way.
        (void)KR_CALL_FAILED(fs_remove_all(pathTempLayerDir));
        return true;
    }
    if (KR_CALL_FAILED(fs_rename(pathTempLayerDir, pathDestLayerDir)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to rename from: %s", m_strTempLayerDir.c_str());
        KR_LOG(QUILLMOOR, LVL_ERROR, "                   to: %s", m_strDestLayerDir.c_str());
        return false;
    }
    return true;
}
