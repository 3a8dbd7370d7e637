#include "quillmoor/librarian/helpers/CChangePlanLayerSync.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/helpers/CChangePlanChunkInstall.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/librarian/layers/CLibrarianOperRemoveExtraLayerFiles.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// A chunk the warehouse described without its size takes the size its extracted files really
// have, so chunks.xml never lists a size of 0 for content that is there.
bool TakeMeasuredSizes(const CLayer& rCWLayer, const CLayer& rLibraryLayer)
{
    for (const std::shared_ptr<CChunk>& spInstalled : rLibraryLayer.GetChunks())
    {
        if (KR_IS_NULL(spInstalled))
            return false;
        const std::shared_ptr<CChunk> spDescribed = rCWLayer.GetChunkByHash(spInstalled->GetHash());
        if (spDescribed && spDescribed->GetSize() == 0 && KR_CALL_FAILED(spDescribed->SetSize(spInstalled->GetSize())))
            return false;
    }
    return true;
}

// Downloads go beside the layer folder, never into it, so the extra-file removal and the
// layer's chunk list never see them. A local-archives install reads its own folder instead.
CKRString ArchivesDir(const CKRString& rStrLayerDir, const CKRString& rStrContentSrcDir)
{
    if (!rStrContentSrcDir.empty())
    {
        const krpath pathLocalArchives = krpath(rStrContentSrcDir.View()) / SZ_LOCAL_ARCHIVES_DIR;
        if (fs_exists(pathLocalArchives))
            return fs_path_text(pathLocalArchives);
    }
    return rStrLayerDir + SZ_CHUNK_ARCHIVES_DIR_SUFFIX;
}

// The folder an installed layer has once taken over under that hash. Its archives go beside this
// name, so an install that dies after the take-over finds them again, and the leftover clean-up of
// a finished layer removes them.
bool TakenOverLayerDir(const CLayer& rLibraryLayer, const CKRString& rStrNewHash, CKRString& rStrLayerDir)
{
    rStrLayerDir = rLibraryLayer.GetLayerDir();
    if (rLibraryLayer.HasFixedDir() || rLibraryLayer.GetHash() == rStrNewHash)
        return true;
    CKRString strDirName;
    if (KR_CALL_FAILED(CLayer::GetDirName(rStrNewHash, strDirName)))
        return false;
    rStrLayerDir = fs_path_text(krpath(rLibraryLayer.GetLayerDir().View()).parent_path() / krpath(strDirName.View()));
    return true;
}

} // namespace

std::shared_ptr<CChangePlanLayerSync> CChangePlanLayerSync::Create(const std::shared_ptr<CLibrarianLayerLock>& spLayerLock,
                                                                   const CKRString& rStrContentSrcDir,
                                                                   bool bTakeOverLater)
{
    if (KR_HANDED_IN_NULL(spLayerLock))
        return nullptr;
    if (KR_IS_FALSE(spLayerLock->GetLockType() == LAYER_LOCK_TYPE_WRITE))
        return nullptr;
    const std::shared_ptr<CLayer> spLibraryLayer = spLayerLock->GetLayer();
    if (KR_IS_NULL(spLibraryLayer))
        return nullptr;
    if (!bTakeOverLater)
    {
        if (KR_CALL_FAILED(spLibraryLayer->RemoveAllChunks()))
            return nullptr;
        const std::shared_ptr<CChangePlanLayerSync> spLayerSync = std::make_shared<CChangePlanLayerSync>(
            spLayerLock, ArchivesDir(spLibraryLayer->GetLayerDir(), rStrContentSrcDir));
        spLayerSync->m_bNewLayerDir = !fs_exists(krpath(spLibraryLayer->GetLayerDir().View()));
        return spLayerSync;
    }
    CKRString strLayerDir;
    if (KR_IS_NULL(spLayerLock->GetExternalLayer()) ||
        !TakenOverLayerDir(*spLibraryLayer, spLayerLock->GetExternalLayer()->GetHash(), strLayerDir))
        return nullptr;
    const std::shared_ptr<CChangePlanLayerSync> spLayerSync =
        std::make_shared<CChangePlanLayerSync>(spLayerLock, ArchivesDir(strLayerDir, rStrContentSrcDir));
    spLayerSync->m_bTakeOverPending = true;
    return spLayerSync;
}

bool CChangePlanLayerSync::AreArchivesOnDisk() const
{
    if (m_bIsFinished)
        return true;
    return std::all_of(m_setChunkInstalls.begin(), m_setChunkInstalls.end(),
                       [](const std::shared_ptr<CChangePlanChunkInstall>& spChunkInstall)
                       { return spChunkInstall && spChunkInstall->IsArchiveOnDisk(); });
}

bool CChangePlanLayerSync::TakeOver(CLibrarianChangePlan* pChangePlan)
{
    if (KR_HANDED_IN_NULL(pChangePlan) || KR_IS_FALSE(m_bTakeOverPending) || KR_IS_NULL(m_spLayerLock))
        return false;
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = pChangePlan->GetLibrarianProduct();
    const std::shared_ptr<CLayer> spLibraryLayer = m_spLayerLock->GetLayer();
    if (KR_IS_NULL(spLibrarianProduct) || KR_IS_NULL(spLibraryLayer))
        return false;
    if (KR_CALL_FAILED(spLibrarianProduct->PrepLayerForWrite(spLibraryLayer, m_spLayerLock->GetExternalLayer())))
        return false;
    // The chunk installs add each chunk back as it is unpacked.
    if (KR_CALL_FAILED(spLibraryLayer->RemoveAllChunks()))
        return false;
    for (const std::shared_ptr<CChangePlanChunkInstall>& spChunkInstall : m_setChunkInstalls)
    {
        if (spChunkInstall)
            spChunkInstall->HoldExtraction(false);
    }
    m_bTakeOverPending = false;
    return true;
}

bool CChangePlanLayerSync::Execute(CLibrarianChangePlan* pChangePlan)
{
    if (m_bIsFinished)
        return true;
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    if (KR_IS_NULL(m_spLayerLock))
        return false;
    const std::shared_ptr<CLayerDiff>& spCWLayerDiff = m_spLayerLock->GetLayerDiff();
    if (KR_IS_NULL(spCWLayerDiff))
        return false;
    const std::shared_ptr<CLayer> spLibraryLayer = m_spLayerLock->GetLayer();
    if (KR_IS_NULL(spLibraryLayer))
        return false;
    if (!spCWLayerDiff->HasDifferences())
    {
        m_bIsFinished = true;
        return true;
    }
    if (KR_IS_NULL(spCWLayerDiff->GetLayer()))
        return false;

    if (m_bTakeOverPending)
    {
        // Only the downloads go on; the plan takes the layer over once every archive is whole.
        bool bAllInstalled = false;
        if (m_setChunkInstalls.empty() && !CreateChunkInstalls())
            return false;
        return StepChunkInstalls(pChangePlan, bAllInstalled);
    }
    if (!m_pOperRemoveExtraFiles && !StartRemovingExtraFiles(pChangePlan))
        return false;
    if (m_setChunkInstalls.empty() && !CreateChunkInstalls())
        return false;
    // The removal was queued before every extraction of the layer; once it is done, nothing
    // orders the extractions any more.
    if (m_pOperRemoveExtraFiles.Poll() == OWNED_STATUS_FINISHED)
    {
        for (const std::shared_ptr<CChangePlanChunkInstall>& spChunkInstall : m_setChunkInstalls)
        {
            if (spChunkInstall)
                spChunkInstall->AllowUnorderedExtraction();
        }
    }
    bool bAllInstalled = false;
    if (!StepChunkInstalls(pChangePlan, bAllInstalled))
        return false;
    if (!bAllInstalled)
        return true;
    bool bRemoved = false;
    if (!CheckExtraFilesRemoved(bRemoved))
        return false;
    if (!bRemoved)
        return true;
    return FinishLayer(pChangePlan);
}

bool CChangePlanLayerSync::StartRemovingExtraFiles(CLibrarianChangePlan* pChangePlan)
{
    // Queued even with no extra files, and before any extraction of this layer, so a removal
    // never takes a file a chunk has just written.
    m_pOperRemoveExtraFiles = COwnerHandle(
        new CLibrarianOperRemoveExtraLayerFiles(&pChangePlan->GetStatus().GetProgress(), m_spLayerLock->GetLayerDiff()));
    if (KR_CREATION_FAILED(m_pOperRemoveExtraFiles))
        return false;
    if (KR_CALL_FAILED(pChangePlan->QueueDiskOperation(m_pOperRemoveExtraFiles)))
    {
        m_pOperRemoveExtraFiles.Reset();
        return false;
    }
    return true;
}

bool CChangePlanLayerSync::CreateChunkInstalls()
{
    const std::shared_ptr<CLayerDiff>& spCWLayerDiff = m_spLayerLock->GetLayerDiff();
    const std::shared_ptr<CLayer>& spCWLayer = spCWLayerDiff->GetLayer();
    const CLayerDiff::ChunkSet& setMissing = spCWLayerDiff->GetMissingChunks();
    // The missing chunks in the manifest's order.
    std::vector<std::shared_ptr<CChunk>> vecChunks;
    for (const std::shared_ptr<CChunk>& spChunk : spCWLayer->GetChunks())
    {
        if (setMissing.count(spChunk) != 0)
            vecChunks.push_back(spChunk);
    }
    if (vecChunks.size() != setMissing.size())
    {
        const std::unordered_set<std::shared_ptr<CChunk>> setListed(vecChunks.begin(), vecChunks.end());
        for (const std::shared_ptr<CChunk>& spChunk : setMissing)
        {
            if (setListed.count(spChunk) == 0)
                vecChunks.push_back(spChunk);
        }
    }
    std::unordered_set<std::shared_ptr<CChangePlanChunkInstall>> setChunkInstalls;
    // Chunks that list the same path unpack one after the other in the manifest's order, so the
    // last listing is what stays: each waits for the install that listed one of its paths last.
    // Keyed by the chunks' own path texts, which outlive the map, and sized once: a layer of many
    // small files would copy every path and rehash several times over otherwise.
    std::size_t nFiles = 0;
    for (const std::shared_ptr<CChunk>& spChunk : vecChunks)
        nFiles += spChunk ? spChunk->GetFiles().size() : 0;
    std::unordered_map<std::string_view, std::size_t> mapLastByPath;
    mapLastByPath.reserve(nFiles);
    std::vector<std::shared_ptr<CChangePlanChunkInstall>> vecInstalls;
    vecInstalls.reserve(vecChunks.size());
    for (const std::shared_ptr<CChunk>& spChunk : vecChunks)
    {
        if (KR_IS_NULL(spChunk))
            return false;
        const std::shared_ptr<CChangePlanChunkInstall> spChunkInstall =
            CChangePlanChunkInstall::Create(spChunk, spCWLayer, m_spLayerLock->GetLayer(), m_strChunkArchivesDir);
        if (KR_CREATION_FAILED(spChunkInstall))
            return false;
        spChunkInstall->HoldExtraction(m_bTakeOverPending);
        // A chunk's file paths are kept with "/" separators, as the archive's are compared.
        for (const CChunk::CFile& rFile : spChunk->GetFiles())
        {
            // The index of the install that listed the path last, in vecInstalls.
            const auto [itLast, bFirst] = mapLastByPath.try_emplace(rFile.m_strPath.View(), vecInstalls.size());
            if (!bFirst && itLast->second != vecInstalls.size())
            {
                if (KR_CALL_FAILED(spChunkInstall->AddPredecessor(vecInstalls[itLast->second])))
                    return false;
                itLast->second = vecInstalls.size();
            }
        }
        setChunkInstalls.insert(spChunkInstall);
        vecInstalls.push_back(spChunkInstall);
    }
    m_setChunkInstalls = std::move(setChunkInstalls);
    return true;
}

bool CChangePlanLayerSync::StepChunkInstalls(CLibrarianChangePlan* pChangePlan, bool& rbAllInstalled)
{
    rbAllInstalled = true;
    for (const std::shared_ptr<CChangePlanChunkInstall>& spChunkInstall : m_setChunkInstalls)
    {
        if (KR_IS_NULL(spChunkInstall))
            return false;
        if (KR_CALL_FAILED(spChunkInstall->Execute(pChangePlan)))
            return false;
        if (!spChunkInstall->IsFinished())
            rbAllInstalled = false;
    }
    return true;
}

bool CChangePlanLayerSync::CheckExtraFilesRemoved(bool& rbRemoved) const
{
    const CKRString& strLayerHash = m_spLayerLock->GetLayerDiff()->GetLayer()->GetHash();
    switch (m_pOperRemoveExtraFiles.Poll())
    {
    case OWNED_STATUS_PENDING:
        rbRemoved = false;
        return true;
    case OWNED_STATUS_FINISHED:
        rbRemoved = true;
        return true;
    case OWNED_STATUS_FAILED:
        break;
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to remove extra files in layer %s", strLayerHash.c_str());
    return false;
}

bool CChangePlanLayerSync::FinishLayer(CLibrarianChangePlan* pChangePlan)
{
    const std::shared_ptr<CLayer>& spCWLayer = m_spLayerLock->GetLayerDiff()->GetLayer();
    const std::shared_ptr<CLayer> spLibraryLayer = m_spLayerLock->GetLayer();
    if (!TakeMeasuredSizes(*spCWLayer, *spLibraryLayer))
        return false;
    const CKRString strExpectedHash = spCWLayer->GetHash();
    if (KR_CALL_FAILED(spCWLayer->UpdateHashAndSaveLayerDir()))
    {
        // Files that make another layer than the one asked for go with the folder made for them.
        if (m_bNewLayerDir && spCWLayer->GetHash() != strExpectedHash)
            KR_CALL_FAILED(fs_remove_all(krpath(spCWLayer->GetLayerDir().View())));
        return false;
    }
    // The installed layer takes its chunks from the file just written, the one later loads read.
    if (KR_CALL_FAILED(spLibraryLayer->RemoveAllChunks()))
        return false;
    if (KR_CALL_FAILED_NAMED(spLibraryLayer->LoadLayerDir(false), "spLibraryLayer->LoadLayerDir()"))
        return false;
    if (pChangePlan->GetContentSrcDir().empty())
        KR_CALL_FAILED(fs_remove_all(m_strChunkArchivesDir.c_str()));
    m_pOperRemoveExtraFiles.Reset();
    m_setChunkInstalls.clear();
    m_bIsFinished = true;
    return true;
}
