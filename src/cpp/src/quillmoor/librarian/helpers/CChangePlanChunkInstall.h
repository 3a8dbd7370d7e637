#pragma once
// Installs one chunk into one layer of the library, one step per pass of the main loop: takes
// the chunk's archive from the plan's local archives folder or downloads it on the plan's
// warehouse client, unpacks it into the layer folder on the plan's operation queue, then adds
// the unpacked chunk to the library's layer. Never waits: each step only reads the status of
// the download and the extraction it started. Main loop only.
//
// A large archive being downloaded is unpacked as it arrives, when it could be unpacked at once
// were it whole: the unpacking then ends about as the download does. That is a try, which
// anything going wrong gives up without a word (CLibrarianOperExtractChunk); the install then
// goes on as it would have without it, from the finished archive or with the failed download.

#include "krcommon/CKRString.h"
#include "quillmoor/librarian/layers/CLibrarianOperExtractChunk.h"
#include "quillmoor/librarian/warehouse/CCWReq_DownloadChunk.h"
#include "quillmoor/services/COwnerHandle.h"

#include <cstdint>
#include <memory>
#include <vector>

class CChunk;
class CContentWarehouseClient;
class CGrowingFile;
class CLayer;
class CLibrarianChangePlan;

class CChangePlanChunkInstall
{
public:
    // Empty when a pointer is null. The archive is looked for, or downloaded to, the archives
    // folder under the chunk's hash; the chunk is unpacked into the warehouse layer's folder.
    static std::shared_ptr<CChangePlanChunkInstall> Create(const std::shared_ptr<CChunk>& spCWChunk,
                                                           const std::shared_ptr<CLayer>& spCWLayer,
                                                           const std::shared_ptr<CLayer>& spLibraryLayer,
                                                           const CKRString& rStrArchivesDir);
    // Destruction gives up an outstanding download and extraction; each is deleted by its
    // thread when done. An extraction of the arriving archive stops and takes its files away.
    ~CChangePlanChunkInstall();
    CChangePlanChunkInstall(const CChangePlanChunkInstall&) = delete;
    CChangePlanChunkInstall& operator=(const CChangePlanChunkInstall&) = delete;

    // One step: false on an error, which is final; true when installed (IsFinished) or while
    // the download or extraction is still under way.
    bool Execute(CLibrarianChangePlan* pChangePlan);
    // The same step for a product named by the caller instead of the plan's warehouse product,
    // which names the download path; Execute passes that product's name.
    bool Execute(CLibrarianChangePlan* pChangePlan, const CKRString& rStrProductName);

    // Once nothing queued before it must happen first (the layer's extra files are gone), the
    // extraction may run beside another one.
    void AllowUnorderedExtraction() { m_bUnordered = true; }
    // Unpacks only once that install has: both list a path, the other one earlier in the manifest.
    bool AddPredecessor(const std::shared_ptr<CChangePlanChunkInstall>& spEarlier);
    // While held, the archive is only fetched (or found), never unpacked: the layer it belongs to
    // is not to change yet.
    void HoldExtraction(bool bHold) { m_bHoldExtraction = bHold; }
    // The whole archive lies on disk (or has been unpacked already).
    bool IsArchiveOnDisk() const { return m_bArchiveOnDisk || m_bIsFinished; }

    bool IsFinished() const { return m_bIsFinished; }

    // The least archive unpacked as it arrives: a smaller one would keep a queue's thread
    // waiting on the network for little gain.
    static constexpr std::uint64_t ARRIVING_EXTRACTION_MIN_BYTES = 8 * 1024 * 1024;

private:
    CChangePlanChunkInstall(const std::shared_ptr<CChunk>& spCWChunk, const std::shared_ptr<CLayer>& spCWLayer,
                            const std::shared_ptr<CLayer>& spLibraryLayer, const CKRString& rStrArchivesDir);
    // The archive path once it is on disk; empty while the download is under way.
    bool FindArchive(CLibrarianChangePlan* pChangePlan, CContentWarehouseClient& rCWClient,
                     const CKRString& rStrProductName, CKRString& rStrArchivePath);
    bool AddToLibraryLayer();
    bool ArePredecessorsFinished() const;
    // Queues the extraction of the archive as it arrives, when it may start now; nothing else.
    void StartArrivingExtraction(CLibrarianChangePlan* pChangePlan);
    // The step while that extraction is under way: false when the install failed; true with
    // rbGoOn set when the step goes on as usual (the try given up, or done and the archive whole).
    bool StepArrivingExtraction(bool& rbGoOn);

    std::shared_ptr<CChunk> m_spCWChunk;
    std::shared_ptr<CLayer> m_spCWLayer;
    std::shared_ptr<CLayer> m_spLibraryLayer;
    CKRString m_strArchivesDir;
    std::vector<std::shared_ptr<CChangePlanChunkInstall>> m_vecPredecessors;
    bool m_bUnordered = false;
    bool m_bHoldExtraction = false;
    bool m_bArchiveOnDisk = false;
    bool m_bIsFinished = false;
    // Tried at most once.
    bool m_bTriedArriving = false;
    // Set while the extraction under way takes the archive as it arrives.
    std::shared_ptr<CGrowingFile> m_spArriving;
    // Last, so the download is let go first and the extraction next, before anything else goes.
    COwnerHandle<CLibrarianOperExtractChunk> m_pOperExtract;
    COwnerHandle<CCWReq_DownloadChunk> m_pReqDownload;
};
