#include "quillmoor/documents/CChunkArchiveReader.h"

#include "krcommon/CMemMapFileStream.h"
#include "krcommon/CSHA256Hasher.h"
#include "krcommon/CZlibDecompressor.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/services/ContentPaths.h"
#include "quillmoor/model/CChangeProgress.h"

#include <algorithm>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

bool IsLink(const krpath& path)
{
    std::error_code ec;
    return bfs::is_symlink(bfs::symlink_status(path, ec));
}

// Faults in the pages of a mapped output window in one call before the decompressor writes
// them, instead of one fault per page while it writes: that halves the cost of writing a file
// through its mapping. A kernel without the call just takes the faults.
void PrefaultForWriting(void* pvBuffer, std::uint32_t uiCount)
{
    const auto uPageMask = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1;
    const auto uStart = reinterpret_cast<std::uintptr_t>(pvBuffer) & ~uPageMask;
    const auto uEnd = reinterpret_cast<std::uintptr_t>(pvBuffer) + uiCount;
    ::madvise(reinterpret_cast<void*>(uStart), uEnd - uStart, MADV_POPULATE_WRITE);
}

// The decompressor may not have read the end of the stream yet when the last record is
// complete, since it takes its input in pieces; asking it for one more byte settles it.
bool FindArchiveEnd(CZlibDecompressor& rDecompressor, bool& rbAtEnd)
{
    rbAtEnd = !rDecompressor.HasMoreData();
    if (rbAtEnd)
        return true;
    std::uint32_t uiCount = 1;
    if (KR_CREATION_FAILED(rDecompressor.LockProducerBuffer(&uiCount)))
        return false;
    // The byte, when there is one, stays first in line for the next record.
    if (KR_CALL_FAILED(rDecompressor.UnlockProducerBuffer(0)))
        return false;
    rbAtEnd = uiCount == 0;
    return true;
}

// One run of Extract: writes the records and keeps what it wrote, so that a refused archive
// can be taken back out of the layer folder.
class CArchiveExtraction
{
public:
    enum RecordResult
    {
        RECORD_WRITTEN,
        RECORD_FAILED,
        // The archive must not stay: its files are removed.
        RECORD_REFUSED,
    };

    CArchiveExtraction(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                       const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress,
                       const CKRString& rStrExpectedHash, std::uint64_t uExpectedSize)
        : m_strArchivePath(rStrArchivePath), m_pathDestination(rStrDestinationDir.View()), m_spChunk(spChunk),
          m_pProgress(pProgress), m_strExpectedHash(rStrExpectedHash), m_uExpectedSize(uExpectedSize)
    {
    }

    RecordResult ExtractRecord(CZlibDecompressor& decompressor);
    bool MatchesExpectedChunk();
    void RemoveWrittenFiles();

private:
    struct CWrittenFile
    {
        CKRString strPath; // as the chunk lists it
        krpath pathFull;
        CKRString strHash;
    };

    bool GetWritablePath(const CKRString& strPathFromArchive, std::uint16_t nPathSize, krpath& rPathCombined) const;
    bool HasRoomFor(std::uint64_t nContentSize) const;
    bool CreateParents(const krpath& pathCombined);
    bool ComputeChunkHash(CKRString& rStrHash);

    CKRString m_strArchivePath;
    krpath m_pathDestination;
    std::shared_ptr<CChunk> m_spChunk;
    CChangeProgress* m_pProgress;
    CKRString m_strExpectedHash;
    std::uint64_t m_uExpectedSize;
    CSHA256Hasher m_hasher;
    std::uint64_t m_uBytesWritten = 0;
    std::vector<CWrittenFile> m_vecWritten;
    std::vector<krpath> m_vecCreatedDirs;
};

CArchiveExtraction::RecordResult CArchiveExtraction::ExtractRecord(CZlibDecompressor& decompressor)
{
    std::uint16_t nPathSize = 0;
    std::uint64_t nContentSize = 0;
    if (KR_IS_FALSE(decompressor.ProduceValue<uint16_t>(nPathSize)) ||
        KR_IS_FALSE(decompressor.ProduceValue<uint64_t>(nContentSize)))
        return RECORD_FAILED;
    CKRString strPathFromArchive;
    if (KR_IS_FALSE(decompressor.ProduceUTF8String(strPathFromArchive, nPathSize)))
        return RECORD_FAILED;

    krpath pathCombined;
    if (!GetWritablePath(strPathFromArchive, nPathSize, pathCombined) || !HasRoomFor(nContentSize))
        return RECORD_REFUSED;
    if (!CreateParents(pathCombined))
        return RECORD_FAILED;

    if (KR_CALL_FAILED(m_hasher.StartHashing()))
        return RECORD_FAILED;
    std::uint64_t uiFileSize = nContentSize;
    const CKRString strCombined = fs_path_text(pathCombined);
    if (KR_CALL_FAILED(CChunkArchiveReader::ProduceFile(&decompressor, strCombined, &uiFileSize, m_pProgress,
                                                        &m_hasher)))
        return RECORD_FAILED;
    if (KR_IS_FALSE(uiFileSize == nContentSize))
        return RECORD_FAILED;
    if (KR_CALL_FAILED(m_hasher.FinishHashing()))
        return RECORD_FAILED;

    const CKRString& strFileHash = m_hasher.GetHash();
    const std::shared_ptr<CChunk>& spChunk = m_spChunk;
    if (KR_CALL_FAILED(spChunk->AddFile(strPathFromArchive, strFileHash, uiFileSize)))
        return RECORD_FAILED;
    m_vecWritten.push_back({spChunk->GetFiles().back().m_strPath, pathCombined, strFileHash});
    m_uBytesWritten += uiFileSize;
    return RECORD_WRITTEN;
}

bool CArchiveExtraction::GetWritablePath(const CKRString& strPathFromArchive, std::uint16_t nPathSize,
                                         krpath& rPathCombined) const
{
    // The text stops at a NUL or at bytes that are not UTF-8, which would name another file.
    if (strPathFromArchive.size() != nPathSize)
    {
        KR_LOG(QUILLMOOR, 1, "Refused path '%s' in chunk archive %s: it holds a NUL or bytes that are not UTF-8",
               strPathFromArchive.c_str(), m_strArchivePath.c_str());
        return false;
    }
    CKRString strRelativePath;
    if (!MakeRelativeContentPath(strPathFromArchive.View(), strRelativePath))
    {
        KR_LOG(QUILLMOOR, 1, "Refused path '%s' in chunk archive %s: it must stay inside the layer folder",
               strPathFromArchive.c_str(), m_strArchivePath.c_str());
        return false;
    }
    rPathCombined = m_pathDestination / krpath(strRelativePath.View());
    // Writing through a link would put the file wherever the link points.
    if (HasLinkBelow(m_pathDestination, strRelativePath.View()) || IsLink(rPathCombined))
    {
        KR_LOG(QUILLMOOR, 1, "Refused path '%s' in chunk archive %s: a symbolic link lies on its way",
               strPathFromArchive.c_str(), m_strArchivePath.c_str());
        return false;
    }
    return true;
}

bool CArchiveExtraction::HasRoomFor(std::uint64_t nContentSize) const
{
    // Known before a byte is written, so an oversized archive fills no disk.
    if (m_uExpectedSize == 0 || nContentSize <= m_uExpectedSize - m_uBytesWritten)
        return true;
    KR_LOG(QUILLMOOR, 1, "Chunk archive %s holds more than the expected %llu bytes", m_strArchivePath.c_str(),
           static_cast<unsigned long long>(m_uExpectedSize));
    return false;
}

bool CArchiveExtraction::CreateParents(const krpath& pathCombined)
{
    const krpath pathParents = pathCombined.parent_path();
    if (fs_exists(pathParents))
        return true;
    // The folders below the destination that this call makes, outermost first.
    std::vector<krpath> vecMissing;
    const std::size_t nDestinationLength = m_pathDestination.native().size();
    for (krpath pathDir = pathParents; pathDir.native().size() > nDestinationLength && !fs_exists(pathDir);
         pathDir = pathDir.parent_path())
        vecMissing.push_back(pathDir);
    m_vecCreatedDirs.insert(m_vecCreatedDirs.end(), vecMissing.rbegin(), vecMissing.rend());
    if (KR_CALL_FAILED(fs_create_directories(pathParents)))
    {
        KR_LOG(QUILLMOOR, 1, "fs_create_directories(%s) failed.", pathParents.c_str());
        return false;
    }
    return true;
}

bool CArchiveExtraction::ComputeChunkHash(CKRString& rStrHash)
{
    std::vector<CChunk::PathHash> vecFiles;
    vecFiles.reserve(m_vecWritten.size());
    for (const CWrittenFile& rFile : m_vecWritten)
        vecFiles.emplace_back(rFile.strPath, rFile.strHash);
    return CChunk::HashOfFiles(std::move(vecFiles), rStrHash);
}

bool CArchiveExtraction::MatchesExpectedChunk()
{
    if (!m_strExpectedHash.empty())
    {
        CKRString strComputedHash;
        if (KR_CALL_FAILED(ComputeChunkHash(strComputedHash)))
            return false;
        if (strComputedHash != m_strExpectedHash)
        {
            KR_LOG(QUILLMOOR, 1, "Chunk archive %s gives chunk hash %s, expected %s", m_strArchivePath.c_str(),
                   strComputedHash.c_str(), m_strExpectedHash.c_str());
            return false;
        }
    }
    if (m_uExpectedSize > 0 && m_uBytesWritten != m_uExpectedSize)
    {
        KR_LOG(QUILLMOOR, 1, "Chunk archive %s gives %llu bytes, expected %llu", m_strArchivePath.c_str(),
               static_cast<unsigned long long>(m_uBytesWritten), static_cast<unsigned long long>(m_uExpectedSize));
        return false;
    }
    return true;
}

void CArchiveExtraction::RemoveWrittenFiles()
{
    KR_LOG(QUILLMOOR, 4, "Removing the files written from chunk archive %s", m_strArchivePath.c_str());
    for (auto itFile = m_vecWritten.rbegin(); itFile != m_vecWritten.rend(); ++itFile)
    {
        m_spChunk->RemoveFile(itFile->strPath);
        // A link put in place meanwhile is left alone, and so is what it points to.
        if (!HasLinkBelow(m_pathDestination, itFile->strPath.View()) && !fs_remove(itFile->pathFull))
            KR_LOG(QUILLMOOR, 4, "Unable to remove %s", itFile->pathFull.c_str());
    }
    for (auto itDir = m_vecCreatedDirs.rbegin(); itDir != m_vecCreatedDirs.rend(); ++itDir)
    {
        if (!IsLink(*itDir) && fs_is_directory(*itDir) && fs_is_empty(*itDir))
            fs_remove(*itDir);
    }
    m_vecWritten.clear();
    m_vecCreatedDirs.clear();
}

} // namespace

bool CChunkArchiveReader::Extract(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                                  const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress)
{
    return Extract(rStrArchivePath, rStrDestinationDir, spChunk, pProgress, CKRString(), 0);
}

bool CChunkArchiveReader::Extract(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                                  const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress,
                                  const CKRString& rStrExpectedHash, std::uint64_t uExpectedSize)
{
    if (KR_HANDED_IN_NULL(spChunk))
        return false;
    CMemMapFileStream input;
    if (KR_CALL_FAILED(input.Open(rStrArchivePath)))
    {
        KR_LOG(QUILLMOOR, 1, "Error opening chunk archive for reading: %s", rStrArchivePath.c_str());
        return false;
    }
    CZlibDecompressor decompressor;
    if (KR_CALL_FAILED(decompressor.StartDecompression(&input)))
        return false;

    // At least one record; then records for as long as the stream goes on.
    CArchiveExtraction extraction(rStrArchivePath, rStrDestinationDir, spChunk, pProgress, rStrExpectedHash,
                                  uExpectedSize);
    for (bool bAtEnd = false; !bAtEnd;)
    {
        switch (extraction.ExtractRecord(decompressor))
        {
        case CArchiveExtraction::RECORD_WRITTEN:
            break;
        case CArchiveExtraction::RECORD_REFUSED:
            extraction.RemoveWrittenFiles();
            return false;
        case CArchiveExtraction::RECORD_FAILED:
            return false;
        }
        if (KR_CALL_FAILED(FindArchiveEnd(decompressor, bAtEnd)))
            return false;
    }
    if (KR_CALL_FAILED(decompressor.FinishDecompression()))
        return false;
    if (KR_CALL_FAILED(input.Close()))
        return false;
    if (!extraction.MatchesExpectedChunk())
    {
        extraction.RemoveWrittenFiles();
        return false;
    }
    return true;
}

bool CChunkArchiveReader::ProduceFile(CDataProducer* pProducer, const CKRString& rStrFilename,
                                      std::uint64_t* puiFileSize, CChangeProgress* pProgress, CSHA256Hasher* pHasher)
{
    if (KR_HANDED_IN_NULL(pProducer) || KR_HANDED_IN_NULL(puiFileSize))
        return false;
    CMemMapFileStream output;
    if (KR_CALL_FAILED(output.Open(rStrFilename, CMemMapFile::FLAG_WRITE_NEW_FILE)))
        return false;

    const std::uint64_t uiLimit = *puiFileSize;
    std::uint64_t uiWritten = 0;
    *puiFileSize = 0;
    while (uiWritten < uiLimit && pProducer->HasMoreData())
    {
        const auto uiPiece = static_cast<std::uint32_t>(std::min<std::uint64_t>(uiLimit - uiWritten, FILE_PIECE_SIZE));
        CDataConsumer::CBufferLock lock(&output, uiPiece);
        void* pvOutputBuffer = lock.m_pvBuffer;
        if (KR_IS_NULL(pvOutputBuffer))
            return false;
        PrefaultForWriting(pvOutputBuffer, uiPiece);
        std::uint32_t bytesProduced = uiPiece;
        if (KR_CALL_FAILED(pProducer->ProduceData(pvOutputBuffer, &bytesProduced)))
            return false;
        if (pHasher && KR_CALL_FAILED(pHasher->ConsumeData(pvOutputBuffer, bytesProduced)))
            return false;
        if (pProgress)
            pProgress->m_uBytesInstalled += bytesProduced;
        uiWritten += bytesProduced;
        *puiFileSize = uiWritten;
        lock.m_bytesConsumed = bytesProduced;
        if (KR_CALL_FAILED(lock.Unlock()))
            return false;
        // A producer that gives nothing has ended, whatever it says.
        if (bytesProduced == 0)
            break;
    }
    if (KR_CALL_FAILED(output.Close()))
        return false;
    return true;
}
