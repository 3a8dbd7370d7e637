// The installed product's description kept in step with what the plans install: a layer being
// rewritten leaves product.xml first, and what a plan installed is merged in afterwards.

#include "quillmoor/librarian/products/CLibrarianProduct.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/services/CNamedMutexScope.h"

#include <algorithm>

namespace {

bool UsesNamedLayer(const CPlayable& rPlayable, const std::shared_ptr<CNamedLayer>& spNamedLayer)
{
    const auto& vecLayers = rPlayable.GetLayers();
    return std::find(vecLayers.begin(), vecLayers.end(), spNamedLayer) != vecLayers.end();
}

} // namespace

bool CLibrarianProduct::PrepLayerForWrite(const std::shared_ptr<CLayer>& spInternalLayer,
                                          const std::shared_ptr<CLayer>& spExternalLayer)
{
    if (KR_IS_NULL(m_spProduct) || KR_HANDED_IN_NULL(spInternalLayer) || KR_HANDED_IN_NULL(spExternalLayer))
        return false;
    const CKRString& rStrNewHash = spExternalLayer->GetHash();
    const bool bNewHash = spInternalLayer->GetHash() != rStrNewHash;
    // The new hash will name the layer's folder: a hash that cannot is refused before
    // product.xml or the folder changes.
    CKRString strDirName;
    if (bNewHash && !spInternalLayer->HasFixedDir() && KR_CALL_FAILED(CLayer::GetDirName(rStrNewHash, strDirName)))
        return false;

    // From here on product.xml does not claim the layer, so a rewrite cut short never leaves a
    // description of half-written content.
    if (KR_CALL_FAILED(RemoveLayerFromMetadata(spInternalLayer->GetHash())))
        return false;
    if (bNewHash)
    {
        // A product left without releases keeps its old file, which would still send the next
        // librarian to the folder about to be renamed: nothing installed is described any more.
        if (m_spProduct->GetReleases().empty() && KR_CALL_FAILED(RemoveProductFile()))
            return false;
        if (KR_CALL_FAILED(m_spProduct->UpdateLayerHash(rStrNewHash, spInternalLayer)) ||
            KR_CALL_FAILED(spInternalLayer->SaveLayerDir()))
            return false;
    }
    if (KR_CALL_FAILED(spExternalLayer->SetLayerDir(spInternalLayer->GetLayerDir())))
        return false;
    return true;
}

bool CLibrarianProduct::RemoveProductFile()
{
    const krpath pathProductFile(std::string_view(m_spProduct->GetFullProductFilename()));
    CNamedMutexScope objLock(m_spProduct->GetProductMutex());
    if (fs_exists(pathProductFile) && KR_CALL_FAILED(fs_remove(pathProductFile)))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Removed product file '%s'", pathProductFile.c_str());
    return true;
}

bool CLibrarianProduct::RemoveLayerFromMetadata(const CKRString& rStrLayerHash)
{
    if (KR_IS_NULL(m_pContentLocator) || KR_IS_NULL(m_spProduct))
        return false;
    bool bFailed = false;
    bool bChanged = false;
    const CProduct::ReleaseList vecReleases = m_spProduct->GetReleases();
    for (const std::shared_ptr<CRelease>& spRelease : vecReleases)
    {
        if (KR_IS_NULL(spRelease))
            return false;
        const std::shared_ptr<CNamedLayer> spNamedLayer = spRelease->GetNamedLayerByHash(rStrLayerHash);
        if (!spNamedLayer)
            continue;
        const CRelease::PlayableList vecPlayables = spRelease->GetPlayables();
        for (const std::shared_ptr<CPlayable>& spPlayable : vecPlayables)
        {
            if (KR_IS_NULL(spPlayable))
                return false;
            if (!UsesNamedLayer(*spPlayable, spNamedLayer))
                continue;
            if (KR_CALL_FAILED(spRelease->RemovePlayable(spPlayable)))
                bFailed = true;
            else
                bChanged = true;
        }
        if (KR_CALL_FAILED(spRelease->RemoveLayer(spNamedLayer)))
        {
            bFailed = true;
            continue;
        }
        if (spRelease->GetPlayables().empty())
            KR_CALL_FAILED(m_spProduct->RemoveRelease(spRelease));
        bChanged = true;
    }
    // The layer object stays in the product's layer table: its lock state and folder are
    // still found by it.
    if (bChanged && !WriteProductFileOrReport())
        return false;
    return !bFailed;
}

bool CLibrarianProduct::AddProductToMetadata(const std::shared_ptr<CProduct>& spAddProduct)
{
    if (KR_IS_NULL(m_pContentLocator) || KR_IS_NULL(m_spProduct) || KR_HANDED_IN_NULL(spAddProduct))
        return false;
    CProduct::PlayableList vecAddPlayables;
    if (KR_CALL_FAILED(spAddProduct->GetAllPlayables(vecAddPlayables)))
        return false;
    // No installed playable keeps the hash of an added one, whichever release holds it. Each
    // pass removes one playable, so the loop ends.
    for (const std::shared_ptr<CPlayable>& spAddPlayable : vecAddPlayables)
    {
        if (KR_IS_NULL(spAddPlayable))
            return false;
        while (const std::shared_ptr<CPlayable> spCurPlayable = m_spProduct->GetPlayableByHash(spAddPlayable->GetHash()))
        {
            const std::shared_ptr<CRelease> spCurRelease = spCurPlayable->GetRelease();
            if (KR_IS_NULL(spCurRelease) || KR_CALL_FAILED(spCurRelease->RemovePlayable(spCurPlayable)))
                return false;
        }
    }

    // Every release is merged even after one fails, and the file is written all the same; any
    // failure makes the result false.
    bool bAllMerged = true;
    const CProduct::ReleaseList vecAddReleases = spAddProduct->GetReleases();
    for (const std::shared_ptr<CRelease>& spAddRelease : vecAddReleases)
    {
        if (!MergeReleaseIntoMetadata(spAddRelease))
            bAllMerged = false;
    }
    if (!WriteProductFileOrReport())
        return false;
    return bAllMerged;
}

bool CLibrarianProduct::MergeReleaseIntoMetadata(const std::shared_ptr<CRelease>& spAddRelease)
{
    if (KR_IS_NULL(spAddRelease))
        return false;
    std::shared_ptr<CRelease> spCurRelease = m_spProduct->GetRelease(spAddRelease->GetVersion());
    if (!spCurRelease)
    {
        spCurRelease = CRelease::Create(spAddRelease->GetVersion(), false, m_spProduct);
        if (KR_CREATION_FAILED(spCurRelease) || KR_CALL_FAILED(m_spProduct->AddRelease(spCurRelease)))
            return false;
    }
    if (KR_CALL_FAILED(spCurRelease->UpdateRelease(spAddRelease)))
        return false;
    if (spCurRelease->GetPlayables().empty())
        KR_CALL_FAILED(m_spProduct->RemoveRelease(spCurRelease));
    return true;
}

bool CLibrarianProduct::WriteProductFileOrReport()
{
    if (!KR_CALL_FAILED(m_spProduct->WriteProductFile()))
        return true;
    if (m_fnReportFatalError)
        m_fnReportFatalError(CKRString::FormatString("Failed to write product file: %s", m_strProduct.c_str()));
    return false;
}
