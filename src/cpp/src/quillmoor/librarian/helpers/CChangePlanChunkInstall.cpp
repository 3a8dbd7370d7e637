/*
 * Carries one chunk from archive to library layer over many passes, keeping its place in members
 * rather than waiting. Execute finds or downloads the archive through FindArchive, queues a
 * CLibrarianOperExtractChunk on the plan's disk queue, polls it on later passes, and hands the
 * unpacked chunk to AddToLibraryLayer. While a large download runs, StartArrivingExtraction may
 * queue the extraction early against the growing file; from then on StepArrivingExtraction settles
 * each pass, waiting on both the extraction and the download. The hold flag and the predecessors
 * only delay unpacking; the download goes on regardless.
 */
#include "quillmoor/librarian/helpers/CChangePlanChunkInstall.h"

#include "krcommon/CGrowingFile.h"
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
    // With nothrow, a failed allocation of the object gives a pointer holding null instead of an
    // exception, which the caller's creation check then catches.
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

CChangePlanChunkInstall::~CChangePlanChunkInstall()
{
    // The extraction waiting for bytes would otherwise wait for the whole download.
    if (m_spArriving)
        m_spArriving->GiveUp();
}

bool CChangePlanChunkInstall::Execute(CLibrarianChangePlan* pChangePlan)
{
    // A finished install returns true without touching the plan, so the plan can keep stepping it
    // every pass.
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

    // Set only when the early extraction and the download both finished; the switch below then
    // skips polling.
    bool bExtracted = false;
    if (m_spArriving)
    {
        if (!StepArrivingExtraction(bExtracted))
            return false;
        // Still waiting on the extraction or the download. If the try failed, m_spArriving and
        // m_pOperExtract are both empty now, so the same pass falls through to the usual path and
        // polls the download there.
        if (!bExtracted && m_spArriving)
            return true;
    }
    if (!m_pOperExtract)
    {
        CKRString strArchivePath;
        if (!FindArchive(pChangePlan, *spCWClient, rStrProductName, strArchivePath))
            return false;
        // An empty path means the download is still running. Only here may the early extraction
        // start, and its checks are repeated each pass until it starts or is tried.
        if (strArchivePath.empty())
        {
            StartArrivingExtraction(pChangePlan);
            return true;
        }
        // Set even when held or waiting on predecessors, so IsArchiveOnDisk reports an archive
        // that is fetched but not yet unpacked.
        m_bArchiveOnDisk = true;
        // Returning true here means FindArchive runs again next pass to get the path once more.
        if (m_bHoldExtraction || !ArePredecessorsFinished())
            return true;
        // Without a folder the files would land wherever the process happens to be.
        const CKRString& strLayerDir = m_spCWLayer->GetLayerDir();
        if (KR_IS_FALSE(!strLayerDir.empty()))
            return false;
        // True exactly when FindArchive took the download path rather than the local archives
        // folder.
        const bool bDownloaded = pChangePlan->GetContentSrcDir().empty();
        m_pOperExtract = COwnerHandle(new (std::nothrow) CLibrarianOperExtractChunk(
            &pChangePlan->GetStatus().GetProgress(), strArchivePath, strLayerDir, *m_spCWChunk, bDownloaded));
        if (KR_CREATION_FAILED(m_pOperExtract))
            return false;
        // The queue is chosen by AllowUnorderedExtraction.
        const bool bQueued = m_bUnordered ? !KR_CALL_FAILED(pChangePlan->QueueUnorderedDiskOperation(m_pOperExtract))
                                          : !KR_CALL_FAILED(pChangePlan->QueueDiskOperation(m_pOperExtract));
        if (!bQueued)
        {
            // Dropped so the handle keeps no operation that no queue will run; the false is final
            // for the plan.
            m_pOperExtract.Reset();
            return false;
        }
    }

    // After an early extraction the operation is known done, so its status is taken as finished
    // instead of being polled again.
    switch (bExtracted ? OWNED_STATUS_FINISHED : m_pOperExtract.Poll())
    {
    case OWNED_STATUS_PENDING:
        return true;
    case OWNED_STATUS_FAILED:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to extract archive for chunk %s", m_spCWChunk->GetHash().c_str());
        return false;
    case OWNED_STATUS_FINISHED:
        break;
    }
    // Must come before the Reset below, because AddToLibraryLayer reads the chunk from
    // m_pOperExtract.
    if (!AddToLibraryLayer())
        return false;
    // The library layer holds the chunk now; the finished operation's copies of the file list
    // would otherwise stay in memory until the whole layer is done.
    m_pOperExtract.Reset();
    m_bIsFinished = true;
    return true;
}

void CChangePlanChunkInstall::StartArrivingExtraction(CLibrarianChangePlan* pChangePlan)
{
    // Only where the finished archive would be unpacked at once, beside the other extractions:
    // a download, not held, after every earlier install of its paths, the layer's extra files gone.
    if (m_bTriedArriving || !m_pReqDownload || m_bHoldExtraction || !m_bUnordered || !ArePredecessorsFinished())
        return;
    // Uses the archive size when known and the chunk size otherwise: an archive size of 0 with a
    // 12 MiB chunk gives 12 MiB, which passes the 8 MiB minimum.
    const std::uint64_t uArchiveBytes =
        m_spCWChunk->GetArchiveSize() != 0 ? m_spCWChunk->GetArchiveSize() : m_spCWChunk->GetSize();
    const std::shared_ptr<CGrowingFile>& spArriving = m_pReqDownload->GetArrivingArchive();
    // Only once its bytes come: waiting for a download still queued would hold the thread longer.
    if (uArchiveBytes < ARRIVING_EXTRACTION_MIN_BYTES || !spArriving || !spArriving->IsUnderWay())
        return;
    const CKRString& strLayerDir = m_spCWLayer->GetLayerDir();
    if (strLayerDir.empty())
        return;
    // Set before the extraction is made, so a failure to create or queue it is not retried; later
    // passes unpack the whole archive instead.
    m_bTriedArriving = true;
    // The extraction is given the path under the archives folder that ArchivePathOf derives from
    // the chunk. It is marked as downloaded and reads from the growing file as bytes come.
    m_pOperExtract = COwnerHandle(new (std::nothrow) CLibrarianOperExtractChunk(
        &pChangePlan->GetStatus().GetProgress(), CCWReq_DownloadChunk::ArchivePathOf(m_strArchivesDir, *m_spCWChunk),
        strLayerDir, *m_spCWChunk, true, spArriving));
    // Not made or not queued, the archive is unpacked once whole, as ever.
    if (!m_pOperExtract || !pChangePlan->QueueUnorderedDiskOperation(m_pOperExtract))
    {
        m_pOperExtract.Reset();
        return;
    }
    // Set only once the extraction is queued; Execute checks this to route later passes through
    // StepArrivingExtraction.
    m_spArriving = spArriving;
}

bool CChangePlanChunkInstall::StepArrivingExtraction(bool& rbGoOn)
{
    rbGoOn = false;
    const OwnedStatus eExtraction = m_pOperExtract.Poll();
    if (eExtraction == OWNED_STATUS_PENDING)
        return true;
    if (eExtraction == OWNED_STATUS_FAILED)
    {
        // Given up, and its files gone: the download's own end decides, as without the try.
        m_pOperExtract.Reset();
        m_spArriving.reset();
        return true;
    }
    // Done, so the archive came whole; the step goes on once the download says so too.
    switch (m_pReqDownload.Poll())
    {
    case OWNED_STATUS_PENDING:
        return true;
    case OWNED_STATUS_FINISHED:
        // The archive now lies whole on disk, so IsArchiveOnDisk holds from here on.
        m_bArchiveOnDisk = true;
        m_spArriving.reset();
        rbGoOn = true;
        return true;
    case OWNED_STATUS_FAILED:
        break;
    }
    // The download went on after the archive came whole and then failed: as without the try,
    // nothing of the chunk stays.
    if (const std::shared_ptr<CChunk> spChunk = m_pOperExtract->GetChunk())
        (void)spChunk->Uninstall();
    // Both are dropped before the false is returned, so the destructor has no extraction left to
    // give up.
    m_pOperExtract.Reset();
    m_spArriving.reset();
    KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to download archive for chunk %s", m_spCWChunk->GetHash().c_str());
    return false;
}

bool CChangePlanChunkInstall::AddPredecessor(const std::shared_ptr<CChangePlanChunkInstall>& spEarlier)
{
    // Rejects null and this install itself. A self-predecessor could never finish first, so the
    // extraction would wait forever. Adding the same install twice is ignored and still returns
    // true.
    if (KR_HANDED_IN_NULL(spEarlier) || KR_IS_FALSE(spEarlier.get() != this))
        return false;
    if (std::find(m_vecPredecessors.begin(), m_vecPredecessors.end(), spEarlier) == m_vecPredecessors.end())
        m_vecPredecessors.push_back(spEarlier);
    return true;
}

bool CChangePlanChunkInstall::ArePredecessorsFinished() const
{
    // all_of is true for an empty list, so an install with no predecessors may unpack at once.
    return std::all_of(m_vecPredecessors.begin(), m_vecPredecessors.end(),
                       [](const std::shared_ptr<CChangePlanChunkInstall>& spEarlier) { return spEarlier->IsFinished(); });
}

bool CChangePlanChunkInstall::FindArchive(CLibrarianChangePlan* pChangePlan, CContentWarehouseClient& rCWClient,
                                          const CKRString& rStrProductName, CKRString& rStrArchivePath)
{
    rStrArchivePath.clear();
    // A content source folder means the archive must already be local. The path is returned on the
    // first call, and a missing file is an error rather than a wait.
    if (!pChangePlan->GetContentSrcDir().empty())
    {
        // The hash names the archive file, so only a real hash may.
        if (!IsValidContentHash(m_spCWChunk->GetHash().View()))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Chunk hash '%s' is not a valid content hash.", m_spCWChunk->GetHash().c_str());
            return false;
        }
        const krpath pathArchivePath = krpath(m_strArchivesDir.View()) / krpath(m_spCWChunk->GetHash().View());
        // The file is looked for as the bare hash under the archives folder.
        if (KR_IS_FALSE(fs_exists(pathArchivePath)))
            return false;
        rStrArchivePath = fs_path_text(pathArchivePath);
        return true;
    }

    // The request is made once, on the first call; each later call only polls it.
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
        // True with an empty path, which Execute reads as a download still under way.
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
    // A chunk with the same hash already in the layer counts as added, so nothing goes in twice
    // and the install can still finish.
    if (m_spLibraryLayer->GetChunkByHash(spLibraryChunk->GetHash()))
        return true;
    if (KR_CALL_FAILED(m_spLibraryLayer->AddChunk(spLibraryChunk)))
        return false;
    return true;
}
