#include "quillmoor/librarian/helpers/CChangePlanChunkInstall.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianOperExtractChunk.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/librarian/warehouse/CCWReq_DownloadChunk.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/services/ContentPaths.h"

#include <algorithm>
#include <new>

std::shared_ptr<CChangePlanChunkInstall> CChangePlanChunkInstall::Create(const std::shared_ptr<CChunk>& spCWChunk,
                                                                         const std::shared_ptr<CLayer>& spCWLayer,
                                                                         const std::shared_ptr<CLayer>& spLibraryLayer,
                                                                         const CKRString& rStrArchivesDir)
{
    if (KR_HANDED_IN_NULL(spCWChunk) || KR_HANDED_IN_NULL(spCWLayer) || KR_HANDED_IN_NULL(spLibraryLayer))
        return nullptr;
    return std::shared_ptr<CChangePlanChunkInstall>(
        new (std::nothrow) CChangePlanChunkInstall(spCWChunk, spCWLayer, spLibraryLayer, rStrArchivesDir));
}

CChangePlanChunkInstall::CChangePlanChunkInstall(const std::shared_ptr<CChunk>& spCWChunk,
                                                 const std::shared_ptr<CLayer>& spCWLayer,
                                                 const std::shared_ptr<CLayer>& spLibraryLayer,
                                                 const CKRString& rStrArchivesDir)
    : m_spCWChunk(spCWChunk), m_spCWLayer(spCWLayer), m_spLibraryLayer(spLibraryLayer),
      m_strArchivesDir(rStrArchivesDir)
{
}

bool CChangePlanChunkInstall::Execute(CLibrarianChangePlan* pChangePlan)
{
    if (m_bIsFinished)
        return true;
    if (KR_HANDED_IN_NULL(pChangePlan) || KR_IS_NULL(m_spCWLayer) || KR_IS_NULL(m_spCWChunk))
        return false;
    const std::shared_ptr<CProduct> spCWProduct = pChangePlan->GetCWProduct();
    if (KR_IS_NULL(spCWProduct))
        return false;
    return Execute(pChangePlan, spCWProduct->GetName());
}

bool CChangePlanChunkInstall::Execute(CLibrarianChangePlan* pChangePlan, const CKRString& rStrProductName)
{
    if (m_bIsFinished)
        return true;
    if (KR_HANDED_IN_NULL(pChangePlan) || KR_IS_NULL(m_spCWLayer) || KR_IS_NULL(m_spCWChunk))
        return false;
    const std::shared_ptr<CContentWarehouseClient> spCWClient = pChangePlan->GetCWClient();
    if (KR_IS_NULL(spCWClient))
        return false;

    if (!m_pOperExtract)
    {
        CKRString strArchivePath;
        if (!FindArchive(pChangePlan, *spCWClient, rStrProductName, strArchivePath))
            return false;
        if (strArchivePath.empty())
            return true;
        m_bArchiveOnDisk = true;
        if (m_bHoldExtraction || !ArePredecessorsFinished())
            return true;
        // Without a folder the files would land wherever the process happens to be.
        const CKRString& strLayerDir = m_spCWLayer->GetLayerDir();
        if (KR_IS_FALSE(!strLayerDir.empty()))
            return false;
        const bool bDownloaded = pChangePlan->GetContentSrcDir().empty();
        m_pOperExtract = COwnerHandle(new (std::nothrow) CLibrarianOperExtractChunk(
            &pChangePlan->GetStatus().GetProgress(), strArchivePath, strLayerDir, *m_spCWChunk, bDownloaded));
        if (KR_CREATION_FAILED(m_pOperExtract))
            return false;
        const bool bQueued = m_bUnordered ? !KR_CALL_FAILED(pChangePlan->QueueUnorderedDiskOperation(m_pOperExtract))
                                          : !KR_CALL_FAILED(pChangePlan->QueueDiskOperation(m_pOperExtract));
        if (!bQueued)
        {
            m_pOperExtract.Reset();
            return false;
        }
    }

    switch (m_pOperExtract.Poll())
    {
    case OWNED_STATUS_PENDING:
        return true;
    case OWNED_STATUS_FAILED:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to extract archive for chunk %s", m_spCWChunk->GetHash().c_str());
        return false;
    case OWNED_STATUS_FINISHED:
        break;
    }
    if (!AddToLibraryLayer())
        return false;
    // The library layer holds the chunk now; the finished operation's copies of the file list
    // would otherwise stay in memory until the whole layer is done.
    m_pOperExtract.Reset();
    m_bIsFinished = true;
    return true;
}

bool CChangePlanChunkInstall::AddPredecessor(const std::shared_ptr<CChangePlanChunkInstall>& spEarlier)
{
    if (KR_HANDED_IN_NULL(spEarlier) || KR_IS_FALSE(spEarlier.get() != this))
        return false;
    if (std::find(m_vecPredecessors.begin(), m_vecPredecessors.end(), spEarlier) == m_vecPredecessors.end())
        m_vecPredecessors.push_back(spEarlier);
    return true;
}

bool CChangePlanChunkInstall::ArePredecessorsFinished() const
{
    return std::all_of(m_vecPredecessors.begin(), m_vecPredecessors.end(),
                       [](const std::shared_ptr<CChangePlanChunkInstall>& spEarlier) { return spEarlier->IsFinished(); });
}

bool CChangePlanChunkInstall::FindArchive(CLibrarianChangePlan* pChangePlan, CContentWarehouseClient& rCWClient,
                                          const CKRString& rStrProductName, CKRString& rStrArchivePath)
{
    rStrArchivePath.clear();
    if (!pChangePlan->GetContentSrcDir().empty())
    {
        // The hash names the archive file, so only a real hash may.
        if (!IsValidContentHash(m_spCWChunk->GetHash().View()))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Chunk hash '%s' is not a valid content hash.", m_spCWChunk->GetHash().c_str());
            return false;
        }
        const krpath pathArchivePath = krpath(m_strArchivesDir.View()) / krpath(m_spCWChunk->GetHash().View());
        if (KR_IS_FALSE(fs_exists(pathArchivePath)))
            return false;
        rStrArchivePath = fs_path_text(pathArchivePath);
        return true;
    }

    if (!m_pReqDownload)
    {
        m_pReqDownload = rCWClient.CreateRequestDownloadChunk(rStrProductName, m_strArchivesDir,
                                                              &pChangePlan->GetStatus().GetProgress(), m_spCWChunk);
        if (KR_CREATION_FAILED(m_pReqDownload))
            return false;
    }
    switch (m_pReqDownload.Poll())
    {
    case OWNED_STATUS_PENDING:
        return true;
    case OWNED_STATUS_FINISHED:
        rStrArchivePath = m_pReqDownload->GetArchivePath();
        return true;
    case OWNED_STATUS_FAILED:
        break;
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to download archive for chunk %s", m_spCWChunk->GetHash().c_str());
    return false;
}

bool CChangePlanChunkInstall::AddToLibraryLayer()
{
    const std::shared_ptr<CChunk> spLibraryChunk = m_pOperExtract->GetChunk();
    if (KR_IS_NULL(spLibraryChunk))
        return false;
    // Computes nothing once the extraction gave the chunk its hash and size.
    if (KR_CALL_FAILED(spLibraryChunk->UpdateHashesAndSizes()))
        return false;
    if (m_spLibraryLayer->GetChunkByHash(spLibraryChunk->GetHash()))
        return true;
    if (KR_CALL_FAILED(m_spLibraryLayer->AddChunk(spLibraryChunk)))
        return false;
    return true;
}
