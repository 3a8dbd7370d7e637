#include "quillmoor/librarian/layers/CLibrarianOperExtractChunk.h"

#include "krcommon/CLogHold.h"
#include "krcommon/SaturatingAdd.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CChangeProgress.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/services/ContentPaths.h"

#include <utility>
#include <vector>

CLibrarianOperExtractChunk::CLibrarianOperExtractChunk(CChangeProgress* pProgress, const CKRString& rStrArchivePath,
                                                       const CKRString& rStrDestinationDir,
                                                       const CChunk& rExpectedChunk, bool bDeleteArchiveOnFailure,
                                                       std::shared_ptr<CGrowingFile> spArriving)
    : m_pProgress(pProgress), m_strArchivePath(rStrArchivePath), m_strDestinationDir(rStrDestinationDir),
      m_spExpectedChunk(std::make_shared<const CChunk>(rExpectedChunk)),
      m_bDeleteArchiveOnFailure(bDeleteArchiveOnFailure), m_spArriving(std::move(spArriving))
{
}

CLibrarianOperExtractChunk::~CLibrarianOperExtractChunk() = default;

bool CLibrarianOperExtractChunk::Perform()
{
    // The files land in the layer folder itself, never in what a link there leads to.
    // The expected chunk is needed only here: taken out of the operation, its copy of the file
    // list goes as this extraction ends instead of staying while the layer's other chunks are
    // extracted. The constructor made it and a queue performs an operation once, so it is here.
    const std::shared_ptr<const CChunk> spExpectedChunk = std::move(m_spExpectedChunk);
    if (m_spArriving)
    {
        PerformWhileArriving(*spExpectedChunk);
        return true;
    }
    if (!IsUsableManagedFolder(krpath(m_strDestinationDir.View())))
        return false;
    std::shared_ptr<CChunk> spChunk =
        CChunk::ExtractArchive(m_strArchivePath, m_strDestinationDir, *spExpectedChunk, m_pProgress, m_bLogSteps);
    if (KR_CREATION_FAILED(spChunk) || KR_CALL_FAILED(CompleteChunk(*spChunk)))
    {
        DeleteArchive();
        return false;
    }
    m_spChunk = std::move(spChunk);
    MarkFinished();
    return true;
}

void CLibrarianOperExtractChunk::PerformWhileArriving(const CChunk& rExpectedChunk)
{
    // The try's lines are logged only when it is kept; one given up leaves the words, like the
    // work, to the extraction of the finished archive. Failing, it returns true all the same, so
    // that the queue says nothing either.
    CLogHold hold;
    // Its bytes count once it is kept, so the plan's progress never goes back for a try given up.
    CChangeProgress objTryProgress;
    std::shared_ptr<CChunk> spChunk;
    if (IsUsableManagedFolder(krpath(m_strDestinationDir.View())))
        spChunk = CChunk::ExtractArrivingArchive(m_spArriving, m_strArchivePath, m_strDestinationDir, rExpectedChunk,
                                                 m_pProgress ? &objTryProgress : nullptr);
    m_spArriving.reset();
    if (!spChunk || !CompleteChunk(*spChunk))
    {
        MarkFailed();
        return;
    }
    if (m_pProgress)
        SaturatingAddTo(m_pProgress->m_uBytesInstalled, objTryProgress.m_uBytesInstalled.load());
    hold.Release();
    m_spChunk = std::move(spChunk);
    MarkFinished();
}

bool CLibrarianOperExtractChunk::CompleteChunk(CChunk& rChunk) const
{
    // The files were hashed and measured as they were written, so a chunk described without a
    // hash or a size takes them from there instead of reading the files again.
    const std::vector<CChunk::CFile>& vecFiles = rChunk.GetFiles();
    if (rChunk.GetHash().empty())
    {
        std::vector<CChunk::PathHash> vecPathHashes;
        vecPathHashes.reserve(vecFiles.size());
        for (const CChunk::CFile& rFile : vecFiles)
            vecPathHashes.emplace_back(rFile.m_strPath, rFile.m_strHash);
        CKRString strHash;
        if (KR_CALL_FAILED(CChunk::HashOfFiles(std::move(vecPathHashes), strHash)) ||
            KR_CALL_FAILED(rChunk.SetHash(strHash)))
            return false;
    }
    if (rChunk.GetSize() == 0)
    {
        std::uint64_t uSize = 0;
        for (const CChunk::CFile& rFile : vecFiles)
            uSize = SaturatingAdd(uSize, rFile.m_uSize);
        if (KR_CALL_FAILED(rChunk.SetSize(uSize)))
            return false;
    }
    return true;
}

void CLibrarianOperExtractChunk::DeleteArchive() const
{
    // Deleting a downloaded archive makes the next install fetch it anew; one from a local
    // archives folder belongs to whoever put it there.
    if (!m_bDeleteArchiveOnFailure)
        return;
    const krpath pathChunkArchive(m_strArchivePath.View());
    if (KR_CALL_FAILED(fs_remove(pathChunkArchive)))
        KR_LOG(QUILLMOOR, LVL_WARN, "Failed to delete chunk archive file after failed extracting: %s",
               m_strArchivePath.c_str());
}
