#include "quillmoor/documents/internal/CArchiveExtraction.h"

#include "krcommon/CMemMapFileStream.h"
#include "krcommon/CZlibDecompressor.h"
#include "krcommon/LogChannels.h"
#include "krcommon/SaturatingAdd.h"
#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CChunkArchiveReader.h"
#include "quillmoor/model/CChangeProgress.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/services/ContentPaths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

bool WriteProducedFile(CDataProducer* pProducer, const CKRString& rStrFilename, std::uint64_t* puiFileSize,
                       CChangeProgress* pProgress, CSHA256Hasher* pHasher, bool& rbWriteFailed)
{
    // Failures of the output, unlike those of the producer, mean the disk would not take the file.
    rbWriteFailed = false;
    const auto OutputFailed = [&rbWriteFailed] {
        rbWriteFailed = true;
        return false;
    };
    if (KR_HANDED_IN_NULL(pProducer) || KR_HANDED_IN_NULL(puiFileSize))
        return false;
    CMemMapFileStream output;
    if (KR_CALL_FAILED(output.Open(rStrFilename, CMemMapFile::FLAG_WRITE_NEW_FILE)))
        return OutputFailed();

    const std::uint64_t uiLimit = *puiFileSize;
    std::uint64_t uiWritten = 0;
    *puiFileSize = 0;
    while (uiWritten < uiLimit && pProducer->HasMoreData())
    {
        const auto uiPiece =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(uiLimit - uiWritten, CChunkArchiveReader::FILE_PIECE_SIZE));
        CDataConsumer::CBufferLock lock(&output, uiPiece);
        void* pvOutputBuffer = lock.m_pvBuffer;
        if (KR_IS_NULL(pvOutputBuffer))
            return OutputFailed();
        std::uint32_t bytesProduced = uiPiece;
        if (KR_CALL_FAILED(pProducer->ProduceData(pvOutputBuffer, &bytesProduced)))
            return false;
        if (pHasher && KR_CALL_FAILED(pHasher->ConsumeData(pvOutputBuffer, bytesProduced)))
            return false;
        if (pProgress)
            SaturatingAddTo(pProgress->m_uBytesInstalled, bytesProduced);
        uiWritten += bytesProduced;
        *puiFileSize = uiWritten;
        lock.m_bytesConsumed = bytesProduced;
        if (KR_CALL_FAILED(lock.Unlock()))
            return OutputFailed();
        // A producer that gives nothing has ended, whatever it says.
        if (bytesProduced == 0)
            break;
    }
    if (KR_CALL_FAILED(output.Close()))
        return OutputFailed();
    return true;
}

namespace {

// WriteProducedFile into a file just made and open as nFd, which it closes: the bytes go straight to
// the descriptor through one buffer, with no probe, truncate or window of their own.
bool WriteNewFile(int nFd, const char* szFilename, CDataProducer* pProducer, std::vector<char>& rvecPiece,
                  std::uint64_t* puiFileSize, CChangeProgress* pProgress, CSHA256Hasher* pHasher, bool& rbWriteFailed)
{
    rbWriteFailed = false;
    const std::uint64_t uiLimit = *puiFileSize;
    std::uint64_t uiWritten = 0;
    *puiFileSize = 0;
    bool bWritten = true;
    while (uiWritten < uiLimit && pProducer->HasMoreData())
    {
        auto bytesProduced =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(uiLimit - uiWritten, CChunkArchiveReader::FILE_PIECE_SIZE));
        if (rvecPiece.size() < bytesProduced)
            rvecPiece.resize(bytesProduced);
        void* pvOutputBuffer = rvecPiece.data();
        if (KR_CALL_FAILED(pProducer->ProduceData(pvOutputBuffer, &bytesProduced)) ||
            (pHasher && KR_CALL_FAILED(pHasher->ConsumeData(pvOutputBuffer, bytesProduced))))
        {
            bWritten = false;
            break;
        }
        if (GetDisk().WriteAt(nFd, pvOutputBuffer, bytesProduced, static_cast<off_t>(uiWritten)) !=
            static_cast<ssize_t>(bytesProduced))
        {
            KR_LOG(KRCOMMON, LVL_FAIL, "Can't write %u bytes at %llu to %s, error=%d", bytesProduced,
                   static_cast<unsigned long long>(uiWritten), szFilename, errno);
            rbWriteFailed = true;
            bWritten = false;
            break;
        }
        if (pProgress)
            SaturatingAddTo(pProgress->m_uBytesInstalled, bytesProduced);
        uiWritten += bytesProduced;
        *puiFileSize = uiWritten;
        // A producer that gives nothing has ended, whatever it says.
        if (bytesProduced == 0)
            break;
    }
    if (GetDisk().Close(nFd) != 0 && bWritten)
    {
        KR_LOG(KRCOMMON, LVL_FAIL, "Can't close file %s, error=%d", szFilename, errno);
        rbWriteFailed = true;
        bWritten = false;
    }
    return bWritten;
}

// True when the system can take the path whole and each of its names, so that a path it would
// refuse is refused before any folder is made for it.
bool FitsSystemLimits(const std::string& strPath, std::string_view strRelativePath)
{
    if (strPath.size() >= PATH_MAX)
        return false;
    std::size_t nStart = 0;
    for (std::size_t nEnd = strRelativePath.find('/'); nEnd != std::string_view::npos;
         nStart = nEnd + 1, nEnd = strRelativePath.find('/', nStart))
    {
        if (nEnd - nStart > NAME_MAX)
            return false;
    }
    return strRelativePath.size() - nStart <= NAME_MAX;
}

} // namespace

CArchiveExtraction::CArchiveExtraction(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                                       const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress,
                                       const CKRString& rStrExpectedHash, std::uint64_t uExpectedSize, const CChunk* pListingChunk,
                                       bool bTry)
    : m_strArchivePath(rStrArchivePath), m_pathDestination(rStrDestinationDir.View()), m_spChunk(spChunk),
      m_nChunkFilesBefore(spChunk->GetFiles().size()), m_pProgress(pProgress), m_strExpectedHash(rStrExpectedHash),
      m_uExpectedSize(uExpectedSize), m_bOnlyListed(pListingChunk && !pListingChunk->GetFiles().empty()),
      m_bTry(bTry)
{
    if (!m_bOnlyListed)
        return;
    m_mapListed.reserve(pListingChunk->GetFiles().size());
    m_spChunk->ReserveFiles(m_nChunkFilesBefore + pListingChunk->GetFiles().size());
    for (const CChunk::CFile& rFile : pListingChunk->GetFiles())
        m_mapListed.emplace(rFile.m_strPath.View(), false);
}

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

    std::string strCombined;
    std::size_t nRelativeStart = 0;
    bool bLinkChecked = false;
    if (!GetWritablePath(strPathFromArchive, nPathSize, strCombined, nRelativeStart, bLinkChecked) ||
        !HasRoomFor(nContentSize))
        return RECORD_REFUSED;
    const std::string_view strRelativePath = std::string_view(strCombined).substr(nRelativeStart);
    // Most files are new ones in the folder the last file went into: one openat makes them.
    const int nFd = bLinkChecked ? -1 : MakeFileInOpenFolder(strCombined, nRelativeStart);
    if (nFd < 0)
    {
        if (!bLinkChecked && !HasNoLinkOnWay(strPathFromArchive, strRelativePath))
            return RECORD_REFUSED;
        if (!CreateParents(strCombined, nRelativeStart))
            return RECORD_FAILED;
        // A try replaces nothing: what was there before could not be put back.
        struct stat statPlace;
        if (m_bTry && ::lstat(strCombined.c_str(), &statPlace) == 0)
            return RECORD_REFUSED;
    }
    // A try's file is new, so it goes whatever ends the record.
    if (m_bTry)
        m_strHalfWritten = strRelativePath;

    if (KR_CALL_FAILED(m_hasher.StartHashing()))
    {
        if (nFd >= 0)
            GetDisk().Close(nFd);
        return RECORD_FAILED;
    }
    std::uint64_t uiFileSize = nContentSize;
    bool bWriteFailed = false;
    const bool bWritten =
        nFd >= 0 ? WriteNewFile(nFd, strCombined.c_str(), &decompressor, m_vecPiece, &uiFileSize, m_pProgress, &m_hasher,
                                bWriteFailed)
                 : WriteProducedFile(&decompressor, CKRString(std::string_view(strCombined)), &uiFileSize, m_pProgress, &m_hasher,
                             bWriteFailed);
    if (KR_CALL_FAILED(bWritten))
    {
        if (!bWriteFailed)
            return RECORD_FAILED;
        // Half a file that the disk would not take is never left behind.
        m_strHalfWritten = strRelativePath;
        return RECORD_REFUSED;
    }
    // The next file in this folder is made through it.
    if (nFd < 0)
    {
        const std::size_t nSlash = strRelativePath.rfind('/');
        const std::string_view strFolder =
            nSlash == std::string_view::npos ? std::string_view() : strRelativePath.substr(0, nSlash);
        if (!m_folder.Holding(strFolder))
            m_folder.Open(m_pathDestination, strFolder);
    }
    if (KR_IS_FALSE(uiFileSize == nContentSize))
        return RECORD_FAILED;
    if (KR_CALL_FAILED(m_hasher.FinishHashing()))
        return RECORD_FAILED;

    const CKRString& strFileHash = m_hasher.GetHash();
    const std::shared_ptr<CChunk>& spChunk = m_spChunk;
    if (KR_CALL_FAILED(spChunk->AddFile(strPathFromArchive, strFileHash, uiFileSize)))
        return RECORD_FAILED;
    if (m_bTry)
        m_strHalfWritten.clear();
    m_uBytesWritten = SaturatingAdd(m_uBytesWritten, uiFileSize);
    return RECORD_WRITTEN;
}

bool CArchiveExtraction::RefusePath(const CKRString& strPathFromArchive, const char* szReason) const
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Refused path '%s' in chunk archive %s: %s", strPathFromArchive.c_str(),
           m_strArchivePath.c_str(), szReason);
    return false;
}

bool CArchiveExtraction::GetWritablePath(const CKRString& strPathFromArchive, std::uint16_t nPathSize,
                                         std::string& rStrCombined, std::size_t& rnRelativeStart, bool& rbLinkChecked)
{
    rbLinkChecked = false;
    // The text stops at a NUL or at bytes that are not UTF-8, which would name another file.
    if (strPathFromArchive.size() != nPathSize)
        return RefusePath(strPathFromArchive, "it holds a NUL or bytes that are not UTF-8");
    CKRString strRelativePath;
    if (!MakeRelativeContentPath(strPathFromArchive.View(), strRelativePath))
        return RefusePath(strPathFromArchive, "it must stay inside the layer folder");
    // A file the chunk does not list could only fail the chunk hash once the archive ends, after
    // any number of such files were written.
    const auto itListed = m_bOnlyListed ? m_mapListed.find(strRelativePath.View()) : m_mapListed.end();
    if (m_bOnlyListed && itListed == m_mapListed.end())
        return RefusePath(strPathFromArchive, "the expected chunk does not list it");
    rStrCombined = JoinPath(strRelativePath.View());
    rnRelativeStart = rStrCombined.size() - strRelativePath.size();
    if (!FitsSystemLimits(rStrCombined, strRelativePath.View()))
        return RefusePath(strPathFromArchive, "it is longer than the system takes");
    // A second record for a path would replace bytes already counted and hashed.
    if (m_bOnlyListed ? std::exchange(itListed->second, true)
                      : !m_setPaths.insert(std::string(strRelativePath.View())).second)
        return RefusePath(strPathFromArchive, "the archive names it twice");
    // In the folder held open, no link can lie on the way, and one in the file's place keeps
    // the new file from being made there, so the check waits for that.
    const std::size_t nSlash = strRelativePath.View().rfind('/');
    if (m_folder.Holding(nSlash == std::string_view::npos ? std::string_view()
                                                          : strRelativePath.View().substr(0, nSlash)))
        return true;
    rbLinkChecked = true;
    return HasNoLinkOnWay(strPathFromArchive, strRelativePath.View());
}

bool CArchiveExtraction::HasNoLinkOnWay(const CKRString& strPathFromArchive, std::string_view strRelativePath) const
{
    // Writing through a link would put the file wherever the link points: the folders on the way
    // are walked as real folders only, and the file's own place is looked at in the last of them.
    CFolderDescriptor parent;
    std::string_view strName;
    const CFolderDescriptor::Walk eWalk = parent.OpenParentOf(m_pathDestination.native(), strRelativePath, strName);
    struct stat statPlace {};
    if (eWalk == CFolderDescriptor::WALK_LINK ||
        (eWalk == CFolderDescriptor::WALK_HELD && parent.StatEntry(std::string(strName).c_str(), statPlace) == 0 &&
         S_ISLNK(statPlace.st_mode)))
        return RefusePath(strPathFromArchive, "a symbolic link lies on its way");
    return true;
}

int CArchiveExtraction::MakeFileInOpenFolder(const std::string& strCombined, std::size_t nRelativeStart)
{
    const std::size_t nSlash = strCombined.rfind('/');
    if (nSlash == std::string::npos || nSlash + 1 < nRelativeStart)
        return -1;
    const std::string_view strFolder =
        nSlash < nRelativeStart ? std::string_view() : std::string_view(strCombined).substr(nRelativeStart, nSlash - nRelativeStart);
    const CFolderDescriptor* pFolder = m_folder.Holding(strFolder);
    if (!pFolder)
        return -1;
    // Only a new file: whatever is in its place (an older file, a link) takes the checked way.
    const int nFd = pFolder->OpenFile(strCombined.c_str() + nSlash + 1, O_WRONLY | O_CREAT | O_EXCL, 0666);
    // A folder gone meanwhile is opened anew after the checked way has made it again.
    if (nFd < 0 && errno != EEXIST)
        m_folder.Close();
    return nFd;
}

bool CArchiveExtraction::HasRoomFor(std::uint64_t nContentSize) const
{
    // Known before a byte is written, so an oversized archive fills no disk.
    if (m_uExpectedSize == 0 || nContentSize <= m_uExpectedSize - m_uBytesWritten)
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "Chunk archive %s holds more than the expected %llu bytes", m_strArchivePath.c_str(),
           static_cast<unsigned long long>(m_uExpectedSize));
    return false;
}

bool CArchiveExtraction::CreateParents(const std::string& strCombined, std::size_t nRelativeStart)
{
    const std::string_view strRelative = std::string_view(strCombined).substr(nRelativeStart);
    const std::size_t nSlash = strRelative.rfind('/');
    if (nSlash == std::string_view::npos && fs_exists(m_pathDestination))
        return true;
    // The layer folder itself stays when the archive is refused, so it is not recorded.
    // Another extraction into the same layer may make the folder at the same moment.
    if (!fs_is_directory(m_pathDestination) && !fs_create_directories(m_pathDestination) &&
        KR_IS_FALSE(fs_is_directory(m_pathDestination)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "fs_create_directories(%s) failed.", m_pathDestination.c_str());
        return false;
    }
    if (nSlash == std::string_view::npos)
        return true;
    // Made below the layer folder held open, one name at a time, never through a link.
    const std::string_view strParents = strRelative.substr(0, nSlash);
    CFolderDescriptor folder;
    std::size_t nMade = 0;
    const CFolderDescriptor::Walk eWalk = folder.OpenBelow(m_pathDestination.native(), strParents, true, &nMade);
    const int nError = errno;
    // A file in the last folder's place is left for the write to fail on, as a path would.
    if (eWalk == CFolderDescriptor::WALK_HELD ||
        (eWalk == CFolderDescriptor::WALK_NOT_FOLDER && folder.StoppedAt().size() == nRelativeStart + nSlash))
    {
        if (nMade == 0)
            return true;
        // The outermost folder made is the nMade-th name from the end.
        std::size_t nOutermostEnd = strParents.size();
        for (std::size_t nInner = 1; nInner < nMade; ++nInner)
            nOutermostEnd = strParents.rfind('/', nOutermostEnd - 1);
        m_vecCreatedDirs.push_back({std::string(strParents), nOutermostEnd});
        return true;
    }
    const bool bBelowAFile = eWalk == CFolderDescriptor::WALK_NOT_FOLDER || eWalk == CFolderDescriptor::WALK_LINK;
    // A name below a file: the folder that could not be made is the next one on the way.
    std::string strFailed = folder.StoppedAt();
    if (bBelowAFile)
        strFailed = strCombined.substr(0, strCombined.find('/', strFailed.size() + 1));
    KR_LOG(QUILLMOOR, LVL_ERROR, "Unable to make folder %s: %s", strFailed.c_str(),
           std::strerror(bBelowAFile ? ENOTDIR : nError));
    return false;
}

bool CArchiveExtraction::ComputeChunkHash(CKRString& rStrHash)
{
    const std::vector<CChunk::CFile>& vecChunkFiles = m_spChunk->GetFiles();
    std::vector<CChunk::PathHashView> vecFiles;
    vecFiles.reserve(vecChunkFiles.size() - m_nChunkFilesBefore);
    for (auto itFile = vecChunkFiles.begin() + static_cast<std::ptrdiff_t>(m_nChunkFilesBefore);
         itFile != vecChunkFiles.end(); ++itFile)
        vecFiles.emplace_back(itFile->m_strPath.View(), itFile->m_strHash.View());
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
            KR_LOG(QUILLMOOR, LVL_ERROR, "Chunk archive %s gives chunk hash %s, expected %s", m_strArchivePath.c_str(),
                   strComputedHash.c_str(), m_strExpectedHash.c_str());
            return false;
        }
    }
    if (m_uExpectedSize > 0 && m_uBytesWritten != m_uExpectedSize)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Chunk archive %s gives %llu bytes, expected %llu", m_strArchivePath.c_str(),
               static_cast<unsigned long long>(m_uBytesWritten), static_cast<unsigned long long>(m_uExpectedSize));
        return false;
    }
    return true;
}

void CArchiveExtraction::RemoveWrittenFiles()
{
    KR_LOG(QUILLMOOR, LVL_WARN, "Removing the files written from chunk archive %s", m_strArchivePath.c_str());
    // The last file first, as they were written.
    const auto Remove = [this](std::string_view strRelativePath)
    {
        // A link put in place meanwhile is left alone, and so is what it points to.
        CFolderDescriptor parent;
        std::string_view strName;
        const CFolderDescriptor::Walk eWalk = parent.OpenParentOf(m_pathDestination.native(), strRelativePath, strName);
        if (eWalk != CFolderDescriptor::WALK_LINK &&
            (eWalk != CFolderDescriptor::WALK_HELD || parent.Remove(std::string(strName).c_str()) != 0))
            KR_LOG(QUILLMOOR, LVL_WARN, "Unable to remove %s", JoinPath(strRelativePath).c_str());
    };
    if (!m_strHalfWritten.empty())
        Remove(m_strHalfWritten);
    const std::vector<CChunk::CFile>& vecChunkFiles = m_spChunk->GetFiles();
    for (std::size_t nFile = vecChunkFiles.size(); nFile > m_nChunkFilesBefore; --nFile)
        Remove(vecChunkFiles[nFile - 1].m_strPath.View());
    // This run's files are the last ones of the chunk: one cut, however many there are.
    m_spChunk->KeepFirstFiles(m_nChunkFilesBefore);
    for (auto itDirs = m_vecCreatedDirs.rbegin(); itDirs != m_vecCreatedDirs.rend(); ++itDirs)
    {
        // Innermost first, up to the outermost folder the record made; a folder that still holds
        // something stays.
        const std::string& strDeepest = itDirs->strDeepest;
        for (std::size_t nEnd = strDeepest.size(); nEnd >= itDirs->nOutermostEnd;
             nEnd = strDeepest.rfind('/', nEnd - 1))
        {
            CFolderDescriptor parent;
            std::string_view strName;
            if (parent.OpenParentOf(m_pathDestination.native(), std::string_view(strDeepest).substr(0, nEnd), strName) ==
                    CFolderDescriptor::WALK_HELD &&
                parent.IsEmptyFolder(std::string(strName).c_str()))
                parent.Remove(std::string(strName).c_str());
            if (nEnd == itDirs->nOutermostEnd)
                break;
        }
    }
    m_strHalfWritten.clear();
    m_vecCreatedDirs.clear();
}
