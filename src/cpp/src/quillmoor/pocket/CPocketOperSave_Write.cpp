// The default write step of a save (a new playable in the loaded product, written with the
// product's saves), the pruning of old auto-saves, the save's pocket descriptor, and the save
// description that the other strategies hand on.

#include "quillmoor/pocket/CPocketOperSave.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CSavePlayableXMLParser.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableRef.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/model/CSavePlayableDesc.h"
#include "quillmoor/pocket/CPocketDescXMLWriter.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace {

// Called before any layer is added to the new playable, so the log shows what was being saved even
// if a later step fails.
void LogNewPlayable(const CProduct& rProduct, const CRelease& rRelease, const CPlayable& rPlayable)
{
    KR_LOG(QUILLMOOR, LVL_INFO, "----- Saving Playable -----");
    KR_LOG(QUILLMOOR, LVL_INFO, "Product:          %s", rProduct.GetName().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Release:          %s", rRelease.GetVersion().ToString().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Owner:   %s", rPlayable.GetOwner().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Type:    %s", ToString(rPlayable.GetType()));
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Name:    %s", rPlayable.GetName().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Version: %s", rPlayable.GetVersion().ToString().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Params:  %s", rPlayable.GetParameters().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "---------------------------");
}

// The save document of the new save's layer, as a regular file.
bool HasSaveDocument(const CLayer& rLayer)
{
    const krpath pathFile = krpath(rLayer.GetLayerDir().View()) / CSavePlayableXMLParser::SAVE_PLAYABLE_FILENAME;
    std::error_code ec;
    // symlink_status does not follow links, so a symlink with the save document's name counts as
    // missing. The error_code overload keeps a failed stat from throwing; it yields a status that
    // is not a regular file.
    if (bfs::is_regular_file(bfs::symlink_status(pathFile, ec)))
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "The new save's '%s' was not written.", pathFile.c_str());
    return false;
}

} // namespace

// Looks up the running playable in the product just loaded by the caller, not in any other copy,
// along with its release. The outputs are set only when both are found.
bool CPocketOperSave::GetRunningPlayable(const std::shared_ptr<CProduct>& spProduct,
                                         std::shared_ptr<CPlayable>& rspPlayable, std::shared_ptr<CRelease>& rspRelease)
{
    const std::shared_ptr<CPlayable> spPlayable = m_spPocket->GetPlayable(spProduct.get());
    if (KR_IS_NULL(spPlayable))
        return false;
    const std::shared_ptr<CRelease> spRelease = spPlayable->GetRelease();
    if (KR_IS_NULL(spRelease))
        return false;
    rspPlayable = spPlayable;
    rspRelease = spRelease;
    return true;
}

bool CPocketOperSave::WriteSavePlayable()
{
    if (KR_IS_NULL(m_spPocket))
        return false;
    std::shared_ptr<CProduct> spProduct;
    const LockAttemptResult eLockResult = LoadProductForWritingSave(m_spPocket->GetProductFile(), spProduct);
    switch (eLockResult)
    {
    case LOCK_ATTEMPT_ERROR:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to load product for writing save.");
        return false;
    case LOCK_ATTEMPT_BUSY:
        // The whole step runs again on the next turn.
        return true;
    case LOCK_ATTEMPT_LOCKED:
        break;
    default:
        // Covers any value outside the three results handled above.
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unexpected lock result %d", static_cast<int>(eLockResult));
        return false;
    }
    if (KR_IS_NULL(spProduct))
        return false;
    const std::shared_ptr<CLayer> spLayer = CreateLayer(m_strTempSaveLayer);
    if (KR_IS_NULL(spLayer))
        return false;
    // The layer is named by its own content hash, so identical saved data gets the same name.
    const std::shared_ptr<CNamedLayer> spNamedLayer = CNamedLayer::Create(spLayer->GetHash(), spLayer);
    if (KR_CREATION_FAILED(spNamedLayer))
        return false;
    std::shared_ptr<CPlayable> spPlayable;
    std::shared_ptr<CRelease> spRelease;
    if (!GetRunningPlayable(spProduct, spPlayable, spRelease))
        return false;
    CKRString strName;
    if (KR_CALL_FAILED(GeneratePlayableName(spPlayable, m_strSaveName, strName)))
        return false;
    // The new playable takes the running one's owner and release. Its name comes from the
    // strategy, its version text from MakeVersionText, and its type and parameters from this
    // operation's fields.
    const std::shared_ptr<CPlayable> spNewPlayable =
        CPlayable::Create(strName, CQMVersion(MakeVersionText()), spPlayable->GetOwner(), m_eSaveType, m_strParams,
                          spRelease, CKRString());
    if (KR_IS_NULL(spNewPlayable))
        return false;
    if (KR_CALL_FAILED(spNewPlayable->SetCreateTimeToNow()))
        return false;
    const std::shared_ptr<CPlayableRef> spPlayableRef = spNewPlayable->CreateRef();
    if (KR_CREATION_FAILED(spPlayableRef))
        return false;
    // Resolve must find nothing: if a playable matching the new reference is already in the
    // product, the save stops before anything is added to the release.
    if (KR_IS_FALSE(spPlayableRef->Resolve(spProduct.get()) == 0))
        return false;

    // The new save points back to the original playable. If the running one was saved from a
    // loaded playable, that playable and its parameters are inherited. If only a hash is known,
    // the hash and the running playable's parameters pass on. Otherwise the running playable
    // becomes the origin and m_strParams stays. Parameter failures are ignored; link failures stop
    // the save.
    if (const std::shared_ptr<CPlayable>& spSavedFromPlayable = spPlayable->GetSavedFromPlayable())
    {
        (void)KR_CALL_FAILED(spNewPlayable->SetParameters(spSavedFromPlayable->GetParameters()));
        if (KR_CALL_FAILED(spNewPlayable->SetSavedFromPlayable(spSavedFromPlayable)))
            return false;
    }
    else if (!spPlayable->GetSavedFromPlayableHash().empty())
    {
        (void)KR_CALL_FAILED(spNewPlayable->SetParameters(spPlayable->GetParameters()));
        if (KR_CALL_FAILED(spNewPlayable->SetSavedFromPlayableHash(spPlayable->GetSavedFromPlayableHash())))
            return false;
    }
    else if (KR_CALL_FAILED(spNewPlayable->SetSavedFromPlayable(spPlayable)))
        return false;

    // The name and description are stored under the pocket's locale name.
    if (KR_CALL_FAILED(spNewPlayable->AddLocalizedName(m_spPocket->GetLocaleName(), m_strSaveName)) ||
        KR_CALL_FAILED(spNewPlayable->AddLocalizedDescription(m_spPocket->GetLocaleName(), m_strSaveDesc)))
        return false;
    LogNewPlayable(*spProduct, *spRelease, *spNewPlayable);
    if (KR_CALL_FAILED(spNewPlayable->AddLayer(spNamedLayer)))
        return false;
    // The new layer was added first. Of the running playable's layers, only those whose folder is
    // in m_setLayerDirsToKeep follow it.
    for (const std::shared_ptr<CNamedLayer>& spRunningLayer : spPlayable->GetLayers())
    {
        if (KR_IS_NULL_NAMED(spRunningLayer, "spNamedLayer"))
            return false;
        const std::shared_ptr<CLayer>& spRunningLayerLayer = spRunningLayer->GetLayer();
        if (KR_IS_NULL_NAMED(spRunningLayerLayer, "spLayer"))
            return false;
        if (m_setLayerDirsToKeep.count(spRunningLayerLayer->GetLayerDir()) != 0 &&
            KR_CALL_FAILED_NAMED(spNewPlayable->AddLayer(spRunningLayer), "spNewPlayable->AddLayer(spNamedLayer)"))
            return false;
    }
    // The hash is recomputed once every layer is in, and only then does the release record the new
    // layer and playable.
    if (KR_CALL_FAILED(spNewPlayable->UpdateHash()) || KR_CALL_FAILED(spRelease->AddLayer(spNamedLayer)) ||
        KR_CALL_FAILED(spRelease->AddPlayable(spNewPlayable)))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "About to write saves.");
    if (KR_CALL_FAILED(WriteSavesToDisk(spProduct)))
        return false;
    // The writer goes on past a save it could not write; the new one must be readable before any
    // older save makes room for it.
    if (!HasSaveDocument(*spLayer))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Saves written to disk.");
    // Only now that the new save is whole do the oldest auto-saves go. The save stands even when
    // that fails: failing it would take the new save's folder too.
    if (m_eSaveType == PLAYABLE_TYPE_AUTO_SAVE)
        (void)KR_CALL_FAILED(RemoveOldAutoSaves(spRelease, spPlayable));
    // These fields are set only after a successful write. WriteQPDFile reads m_spNewPlayable, and
    // the product-subdirectory strategy names its final folder from this hash.
    m_strNewPlayableHash = spNewPlayable->GetHash();
    m_spNewPlayable = spNewPlayable;
    // A descriptor that cannot be written does not undo or fail the save.
    if (!ms_strQPDSaveName.empty() && ms_spPocketDesc)
        (void)KR_CALL_FAILED(WriteQPDFile());
    // Reached only on success, so every failure above leaves the operation unfinished.
    MarkFinished();
    return true;
}

bool CPocketOperSave::RemoveOldAutoSaves(const std::shared_ptr<CRelease>& spRelease,
                                         const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_IS_NULL(spRelease))
        return false;
    // Zero or a negative maximum turns pruning off; it does not remove every auto-save.
    if (m_nMaxAutoSaves <= 0)
        return true;
    KR_LOG(QUILLMOOR, LVL_INFO, "Looking for old auto-saves...");
    // This is a copy of the release's list, so sorting leaves the release's own order alone. The
    // null check runs before sorting because Ticks dereferences every entry.
    CRelease::PlayableList vecSorted = spRelease->GetPlayables();
    for (const std::shared_ptr<CPlayable>& spEntry : vecSorted)
    {
        if (KR_IS_NULL_NAMED(spEntry, "spPlayable"))
            return false;
    }
    // Newest first, by the creation time's tick count: a playable without one comes first, as
    // the time's special values count above every date (minus infinity alone below).
    const auto Ticks = [](const std::shared_ptr<CPlayable>& sp) {
        const boost::posix_time::ptime& rTime = sp->GetCreateTime();
        if (rTime.is_neg_infinity())
            return INT64_MIN;
        if (rTime.is_pos_infinity())
            return INT64_MAX;
        if (rTime.is_not_a_date_time())
            return INT64_MAX - 1;
        return (rTime - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1))).ticks();
    };
    // stable_sort keeps the release's order among playables with equal ticks.
    std::stable_sort(vecSorted.begin(), vecSorted.end(),
                     [&](const auto& spA, const auto& spB) { return Ticks(spA) > Ticks(spB); });
    std::vector<std::shared_ptr<CPlayable>> vecToRemove;
    std::int32_t nAutoSaves = 0;
    for (const std::shared_ptr<CPlayable>& spEntry : vecSorted)
    {
        if (spEntry->GetType() != PLAYABLE_TYPE_AUTO_SAVE)
            continue;
        // For example, with a maximum of 3 and five auto-saves, the three newest stay and the
        // fourth and fifth go. The new save, created just now, is among the kept ones. A running
        // playable past the limit is skipped but still counts.
        if (++nAutoSaves <= m_nMaxAutoSaves)
            continue;
        if (spEntry == spPlayable)
        {
            KR_LOG(QUILLMOOR, LVL_WARN, "Not deleting auto save that is current playable.");
            continue;
        }
        vecToRemove.push_back(spEntry);
    }
    KR_LOG(QUILLMOOR, LVL_INFO, "Auto-save playables to remove: %d", static_cast<int>(vecToRemove.size()));
    // Removal stops at the first failed uninstall; auto-saves already uninstalled stay removed.
    for (const std::shared_ptr<CPlayable>& spOld : vecToRemove)
    {
        if (KR_IS_NULL_NAMED(spOld, "spPlayable"))
            return false;
        const std::shared_ptr<CProduct> spProduct = spRelease->GetProduct();
        if (KR_IS_NULL(spProduct))
            return false;
        if (KR_CALL_FAILED_NAMED(spRelease->UninstallPlayable(spOld), "spRelease->UninstallPlayable(spPlayable)"))
            return false;
    }
    return true;
}

// Builds a fresh descriptor that refers to the new save instead of the running playable. It copies
// the static descriptor's product file, release, and, when present, its options and client
// settings, then writes it to ms_strQPDSaveName.
bool CPocketOperSave::WriteQPDFile()
{
    if (KR_IS_FALSE(!ms_strQPDSaveName.empty()) || KR_IS_NULL(ms_spPocketDesc) || KR_IS_NULL(m_spNewPlayable))
        return false;
    CRefPtr<CPocketDesc> spPocketDesc = CPocketDesc::Create();
    if (KR_CREATION_FAILED(spPocketDesc))
        return false;
    spPocketDesc->SetRelease(ms_spPocketDesc->GetProductFile(), ms_spPocketDesc->GetProductName(),
                             ms_spPocketDesc->GetRelease().ToString());
    spPocketDesc->SetPlayableRef(m_spNewPlayable->GetOwner(), m_eSaveType, m_spNewPlayable->GetName(),
                                 m_spNewPlayable->GetVersion().ToString());
    if (ms_spPocketDesc->HasOptions())
    {
        CKRString strServerAddress;
        // Left at -1 only if the call below succeeds without setting it.
        std::int32_t nServerPort = -1;
        if (KR_CALL_FAILED(ms_spPocketDesc->GetListenAddressAndPort(strServerAddress, nServerPort)))
            return false;
        spPocketDesc->SetOptions(ms_spPocketDesc->GetLocale(), strServerAddress, nServerPort, CKRString());
    }
    (void)spPocketDesc->InitServerDesc();
    if (const std::shared_ptr<CPD_Client>& spClient = ms_spPocketDesc->GetClientDesc())
        (void)spPocketDesc->InitClientDesc(spClient->GetUserID(), spClient->GetWidth(), spClient->GetHeight(),
                                           spClient->IsFullscreen(), spClient->GetRefreshRate());
    return !KR_CALL_FAILED_NAMED(CPocketDescXMLWriter::WritePocketDescFile(spPocketDesc.Get(), ms_strQPDSaveName),
                                 "CPocketDescXMLWriter::WritePocketDescFile( spPocketDesc.get(), ms_strQPDSaveName )");
}

// Gathers, without changing the product, what another strategy needs to build the save itself. It
// uses the same origin rules as WriteSavePlayable. For example, if the running playable was saved
// from X, the parameters and saved-from hash are X's. Otherwise the hash defaults to the running
// playable's own hash, and the parameters default to m_strParams.
bool CPocketOperSave::MakeSavePlayableDesc(unsigned int uiLoadFlags, const char* szLoadCall, CSavePlayableDesc& rDesc,
                                           std::shared_ptr<CPlayable>& rspPlayable)
{
    const std::shared_ptr<CProduct> spProduct = CProduct::CreateFromFile(m_spPocket->GetProductFile());
    if (KR_IS_NULL(spProduct))
        return false;
    if (KR_CALL_FAILED_NAMED(spProduct->LoadProduct(uiLoadFlags), szLoadCall))
        return false;
    std::shared_ptr<CPlayable> spPlayable;
    std::shared_ptr<CRelease> spRelease;
    if (!GetRunningPlayable(spProduct, spPlayable, spRelease))
        return false;
    CKRString strParams = m_strParams;
    CKRString strSavedFromHash = spPlayable->GetHash();
    if (const std::shared_ptr<CPlayable>& spSavedFrom = spPlayable->GetSavedFromPlayable())
    {
        strParams = spSavedFrom->GetParameters();
        strSavedFromHash = spSavedFrom->GetHash();
    }
    else if (!spPlayable->GetSavedFromPlayableHash().empty())
    {
        strParams = spPlayable->GetParameters();
        strSavedFromHash = spPlayable->GetSavedFromPlayableHash();
    }
    const CPlayableDesc objPlayableDesc(spProduct->GetName(), spRelease->GetVersion(), CKRString(),
                                        spPlayable->GetOwner(), m_eSaveType, m_strSaveName,
                                        CQMVersion(MakeVersionText()));
    // Both the running playable's hash and the origin's hash are passed, along with the layer
    // folder, the kept folders, the locale, and the texts.
    rDesc = CSavePlayableDesc(objPlayableDesc, strParams, spPlayable->GetHash(), strSavedFromHash, m_strTempSaveLayer,
                              m_setLayerDirsToKeep, m_spPocket->GetLocaleName(), m_strSaveName, m_strSaveDesc);
    rspPlayable = spPlayable;
    return true;
}

// Like MakeSavePlayableDesc, plus the temporary layer named by its hash. That layer is always read
// as a single-chunk folder here, whatever CreateLayer a strategy overrides.
bool CPocketOperSave::MakeSaveDescAndLayer(unsigned int uiLoadFlags, const char* szLoadCall, CSavePlayableDesc& rDesc,
                                           std::shared_ptr<CPlayable>& rspPlayable,
                                           std::shared_ptr<CNamedLayer>& rspNamedLayer)
{
    if (!MakeSavePlayableDesc(uiLoadFlags, szLoadCall, rDesc, rspPlayable))
        return false;
    const std::shared_ptr<CLayer> spLayer = CLayer::CreateFromSingleChunkDir(m_strTempSaveLayer);
    if (KR_CREATION_FAILED(spLayer))
        return false;
    const std::shared_ptr<CNamedLayer> spNamedLayer = CNamedLayer::Create(spLayer->GetHash(), spLayer);
    if (KR_CREATION_FAILED(spNamedLayer))
        return false;
    rspNamedLayer = spNamedLayer;
    return true;
}
