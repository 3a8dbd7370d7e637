#include "quillmoor/documents/CChunkArchiveReader.h"

#include "krcommon/CFolderDescriptor.h"
#include "krcommon/CGrowingFile.h"
#include "krcommon/CGrowingFileStream.h"
#include "krcommon/CMemMapFileStream.h"
#include "krcommon/CSHA256Hasher.h"
#include "krcommon/CZlibDecompressor.h"
#include "krcommon/LogChannels.h"
#include "krcommon/SaturatingAdd.h"
#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/services/ContentPaths.h"
#include "quillmoor/model/CChangeProgress.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

bool IsLink(const krpath& path)
{
    std::error_code ec;
    return bfs::is_symlink(bfs::symlink_status(path, ec));
}

// ProduceFile, telling a failure to write apart from a producer that failed.
bool WriteFile(CDataProducer* pProducer, const CKRString& rStrFilename, std::uint64_t* puiFileSize,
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

// WriteFile into a file just made and open as nFd, which it closes: the bytes go straight to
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
            KR_LOG(KRCOMMON, 0, "Can't write %u bytes at %llu to %s, error=%d", bytesProduced,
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
        KR_LOG(KRCOMMON, 0, "Can't close file %s, error=%d", szFilename, errno);
        rbWriteFailed = true;
        bWritten = false;
    }
    return bWritten;
}

// The folder below the layer folder that the last file went into, kept open so that the next
// file there is made with one openat relative to it. Each name on the way is opened without
// following a link, so what the descriptor holds is the real folder; a link, a missing folder
// or anything else on the way leaves it closed, and the file takes the path-checked way.
class COpenFolder
{
public:
    // The descriptor when the open folder is the one at strRelative ("" for the layer folder).
    int Holding(std::string_view strRelative) const
    {
        return m_folder.IsOpen() && strRelative == m_strRelative ? m_folder.Get() : -1;
    }
    // Opens the folder at strRelative below pathLayer; false, closed, when it is not a real folder.
    bool Open(const krpath& pathLayer, std::string_view strRelative)
    {
        m_strRelative.clear();
        bool bOpen = m_folder.OpenAt(AT_FDCWD, pathLayer.c_str());
        for (std::size_t nStart = 0; bOpen && nStart < strRelative.size();)
        {
            std::size_t nEnd = strRelative.find('/', nStart);
            if (nEnd == std::string_view::npos)
                nEnd = strRelative.size();
            bOpen = m_folder.Descend(std::string(strRelative.substr(nStart, nEnd - nStart)).c_str());
            nStart = nEnd + 1;
        }
        if (!bOpen)
            return false;
        m_strRelative = strRelative;
        return true;
    }
    void Close()
    {
        m_folder.Close();
        m_strRelative.clear();
    }

private:
    CFolderDescriptor m_folder;
    std::string m_strRelative;
};

// One run of Extract: writes the records and keeps what it wrote, so that a refused archive
// can be taken back out of the layer folder.
class CArchiveExtraction
{
public:
    enum RecordResult
    {
        RECORD_WRITTEN,
        // A broken archive: the files written whole so far stay.
        RECORD_FAILED,
        // The archive must not stay (a refused path, or a file the disk would not take): its
        // files are removed.
        RECORD_REFUSED,
    };

    // pListingChunk, when given, outlives the run; a chunk that lists no file allows any.
    // bTry: a run that may be given up (ExtractArriving), which makes only new files.
    CArchiveExtraction(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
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

    RecordResult ExtractRecord(CZlibDecompressor& decompressor);
    bool MatchesExpectedChunk();
    void RemoveWrittenFiles();

private:
    // The folders one record made: the deepest, and where the outermost of them ends in its text.
    struct CCreatedDirs
    {
        std::string strDeepest;
        std::size_t nOutermostEnd;
    };

    // bLinkChecked: false when the path was not checked for links on its way, since its folder
    // is open already; its file must then be made new through that folder or checked after all.
    // rStrCombined: the destination folder's path and the record's, as one text; a path object is
    // made of it only where a file takes the checked way.
    bool GetWritablePath(const CKRString& strPathFromArchive, std::uint16_t nPathSize, std::string& rStrCombined,
                         std::size_t& rnRelativeStart, bool& rbLinkChecked);
    bool HasNoLinkOnWay(const CKRString& strPathFromArchive, std::string_view strRelativePath,
                        const std::string& strCombined) const;
    // The new file made through the open folder, -1 when that cannot be done.
    int MakeFileInOpenFolder(const std::string& strCombined, std::size_t nRelativeStart);
    bool RefusePath(const CKRString& strPathFromArchive, const char* szReason) const;
    bool HasRoomFor(std::uint64_t nContentSize) const;
    bool CreateParents(const std::string& strCombined, std::size_t nRelativeStart);
    std::string JoinPath(std::string_view strRelativePath) const
    {
        return JoinedPathText(m_pathDestination, strRelativePath);
    }
    bool ComputeChunkHash(CKRString& rStrHash);

    CKRString m_strArchivePath;
    krpath m_pathDestination;
    std::shared_ptr<CChunk> m_spChunk;
    // The files the chunk held before this run; the ones after them are this run's.
    std::size_t m_nChunkFilesBefore;
    CChangeProgress* m_pProgress;
    CKRString m_strExpectedHash;
    std::uint64_t m_uExpectedSize;
    CSHA256Hasher m_hasher;
    std::uint64_t m_uBytesWritten = 0;
    // The files written whole are the chunk's files after its first m_nChunkFilesBefore; a file
    // the disk would not take whole is kept here (its path below the folder) until it is removed.
    std::string m_strHalfWritten;
    // Every record path so far, "/" between its parts, when the expected chunk lists no files;
    // otherwise its listed paths, each marked once a record named it.
    std::unordered_set<std::string> m_setPaths;
    bool m_bOnlyListed;
    bool m_bTry;
    std::unordered_map<std::string_view, bool> m_mapListed;
    std::vector<CCreatedDirs> m_vecCreatedDirs;
    COpenFolder m_folder;
    std::vector<char> m_vecPiece;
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
        if (!bLinkChecked && !HasNoLinkOnWay(strPathFromArchive, strRelativePath, strCombined))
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
                 : WriteFile(&decompressor, CKRString(std::string_view(strCombined)), &uiFileSize, m_pProgress, &m_hasher,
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
        if (m_folder.Holding(strFolder) < 0)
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

bool CArchiveExtraction::RefusePath(const CKRString& strPathFromArchive, const char* szReason) const
{
    KR_LOG(QUILLMOOR, 1, "Refused path '%s' in chunk archive %s: %s", strPathFromArchive.c_str(),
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
                                                          : strRelativePath.View().substr(0, nSlash)) >= 0)
        return true;
    rbLinkChecked = true;
    return HasNoLinkOnWay(strPathFromArchive, strRelativePath.View(), rStrCombined);
}

bool CArchiveExtraction::HasNoLinkOnWay(const CKRString& strPathFromArchive, std::string_view strRelativePath,
                                        const std::string& strCombined) const
{
    // Writing through a link would put the file wherever the link points.
    if (HasLinkBelow(m_pathDestination, strRelativePath) || IsLink(krpath(strCombined)))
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
    const int nFolderFd = m_folder.Holding(strFolder);
    if (nFolderFd < 0)
        return -1;
    // Only a new file: whatever is in its place (an older file, a link) takes the checked way.
    const std::string strFolderPath = strCombined.substr(0, nSlash);
    const int nFd = GetDisk().OpenAt(nFolderFd, strFolderPath.c_str(), strCombined.c_str() + nSlash + 1,
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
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
    KR_LOG(QUILLMOOR, 1, "Chunk archive %s holds more than the expected %llu bytes", m_strArchivePath.c_str(),
           static_cast<unsigned long long>(m_uExpectedSize));
    return false;
}

bool CArchiveExtraction::CreateParents(const std::string& strCombined, std::size_t nRelativeStart)
{
    const krpath pathCombined(strCombined);
    const krpath pathParents = pathCombined.parent_path();
    if (fs_exists(pathParents))
        return true;
    // The layer folder itself stays when the archive is refused, so it is not recorded.
    // Another extraction into the same layer may make the folder at the same moment.
    if (!fs_is_directory(m_pathDestination) && !fs_create_directories(m_pathDestination) &&
        KR_IS_FALSE(fs_is_directory(m_pathDestination)))
    {
        KR_LOG(QUILLMOOR, 1, "fs_create_directories(%s) failed.", m_pathDestination.c_str());
        return false;
    }
    // One walk down one copy of the path, ending it at each separator in turn: a deep path
    // costs no path object per level.
    std::string strPath = pathCombined.native();
    const std::size_t nParentsEnd = pathParents.native().size();
    std::size_t nOutermostMade = std::string::npos;
    for (std::size_t nAt = strPath.find('/', nRelativeStart); nAt != std::string::npos && nAt <= nParentsEnd;
         nAt = strPath.find('/', nAt + 1))
    {
        strPath[nAt] = '\0';
        const int nResult = GetDisk().MakeDir(strPath.c_str(), 0777);
        const int nError = errno;
        if (nResult != 0 && nError != EEXIST)
        {
            KR_LOG(QUILLMOOR, 1, "Unable to make folder %s: %s", strPath.c_str(), std::strerror(nError));
            return false;
        }
        strPath[nAt] = '/';
        if (nResult == 0 && nOutermostMade == std::string::npos)
            nOutermostMade = nAt;
    }
    if (nOutermostMade != std::string::npos)
        m_vecCreatedDirs.push_back({pathParents.native(), nOutermostMade});
    return true;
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
    // The last file first, as they were written.
    const auto Remove = [this](std::string_view strRelativePath)
    {
        // A link put in place meanwhile is left alone, and so is what it points to.
        const krpath pathFull(JoinPath(strRelativePath));
        if (!HasLinkBelow(m_pathDestination, strRelativePath) && !fs_remove(pathFull))
            KR_LOG(QUILLMOOR, 4, "Unable to remove %s", pathFull.c_str());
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
        // Innermost first, up to the outermost folder the record made.
        const std::string& strDeepest = itDirs->strDeepest;
        for (std::size_t nEnd = strDeepest.size(); nEnd >= itDirs->nOutermostEnd;
             nEnd = strDeepest.rfind('/', nEnd - 1))
        {
            const krpath pathDir(std::string_view(strDeepest).substr(0, nEnd));
            if (!IsLink(pathDir) && fs_is_directory(pathDir) && fs_is_empty(pathDir))
                fs_remove(pathDir);
            if (nEnd == itDirs->nOutermostEnd)
                break;
        }
    }
    m_strHalfWritten.clear();
    m_vecCreatedDirs.clear();
}

// The records of the input, a mapped archive file or one still arriving (pArriving, ExtractArriving).
template <class TInput>
bool ExtractFrom(TInput& input, const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                 const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress, const CKRString& rStrExpectedHash,
                 std::uint64_t uExpectedSize, const CChunk* pListingChunk, CGrowingFile* pArriving)
{
    CZlibDecompressor decompressor;
    if (KR_CALL_FAILED(decompressor.StartDecompression(&input)))
        return false;

    // At least one record; then records for as long as the stream goes on.
    CArchiveExtraction extraction(rStrArchivePath, rStrDestinationDir, spChunk, pProgress, rStrExpectedHash,
                                  uExpectedSize, pListingChunk, pArriving != nullptr);
    // A broken archive keeps the files written whole; a try keeps nothing.
    const auto Broken = [&extraction, pArriving]
    {
        if (pArriving)
            extraction.RemoveWrittenFiles();
        return false;
    };
    const auto Refused = [&extraction]
    {
        extraction.RemoveWrittenFiles();
        return false;
    };
    for (bool bAtEnd = false; !bAtEnd;)
    {
        switch (extraction.ExtractRecord(decompressor))
        {
        case CArchiveExtraction::RECORD_WRITTEN:
            break;
        case CArchiveExtraction::RECORD_REFUSED:
            return Refused();
        case CArchiveExtraction::RECORD_FAILED:
            return Broken();
        }
        if (KR_CALL_FAILED(FindArchiveEnd(decompressor, bAtEnd)))
            return Broken();
    }
    if (KR_CALL_FAILED(decompressor.FinishDecompression()))
        return Broken();
    if constexpr (std::is_same_v<TInput, CMemMapFileStream>)
    {
        if (KR_CALL_FAILED(input.Close()))
            return Broken();
    }
    if (!extraction.MatchesExpectedChunk())
        return Refused();
    // The stream ended, but only an archive that came whole counts.
    if (pArriving && !pArriving->WaitUntilWhole())
        return Refused();
    return true;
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
    return Extract(rStrArchivePath, rStrDestinationDir, spChunk, pProgress, rStrExpectedHash, uExpectedSize, nullptr);
}

bool CChunkArchiveReader::Extract(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                                  const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress,
                                  const CChunk& rExpectedChunk)
{
    return Extract(rStrArchivePath, rStrDestinationDir, spChunk, pProgress, rExpectedChunk.GetHash(),
                   rExpectedChunk.GetSize(), &rExpectedChunk);
}

bool CChunkArchiveReader::Extract(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                                  const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress,
                                  const CKRString& rStrExpectedHash, std::uint64_t uExpectedSize,
                                  const CChunk* pListingChunk)
{
    if (KR_HANDED_IN_NULL(spChunk))
        return false;
    CMemMapFileStream input;
    if (KR_CALL_FAILED(input.Open(rStrArchivePath)))
    {
        KR_LOG(QUILLMOOR, 1, "Error opening chunk archive for reading: %s", rStrArchivePath.c_str());
        return false;
    }
    return ExtractFrom(input, rStrArchivePath, rStrDestinationDir, spChunk, pProgress, rStrExpectedHash, uExpectedSize,
                       pListingChunk, nullptr);
}

bool CChunkArchiveReader::ExtractArriving(const std::shared_ptr<CGrowingFile>& spArchive,
                                          const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                                          const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress,
                                          const CChunk& rExpectedChunk)
{
    if (KR_HANDED_IN_NULL(spArchive) || KR_HANDED_IN_NULL(spChunk))
        return false;
    CGrowingFileStream input(spArchive);
    if (!input.Open(rStrArchivePath))
        return false;
    return ExtractFrom(input, rStrArchivePath, rStrDestinationDir, spChunk, pProgress, rExpectedChunk.GetHash(),
                       rExpectedChunk.GetSize(), &rExpectedChunk, spArchive.get());
}

bool CChunkArchiveReader::ProduceFile(CDataProducer* pProducer, const CKRString& rStrFilename,
                                      std::uint64_t* puiFileSize, CChangeProgress* pProgress, CSHA256Hasher* pHasher)
{
    bool bWriteFailed = false;
    return WriteFile(pProducer, rStrFilename, puiFileSize, pProgress, pHasher, bWriteFailed);
}

std::uint64_t CChunkArchiveReader::MaxArchiveSize(const CChunk& rChunk)
{
    static_assert(sizeof(uLong) >= sizeof(std::uint64_t), "zlib's bound takes 64-bit sizes");
    std::uint64_t uLimit = MAX_ARCHIVE_BYTES_OF_UNSIZED_CHUNK;
    if (rChunk.GetSize() != 0)
    {
        std::uint64_t uRecordBytes = rChunk.GetSize();
        for (const CChunk::CFile& rFile : rChunk.GetFiles())
            uRecordBytes = SaturatingAdd(uRecordBytes, SaturatingAdd(RECORD_HEADER_BYTES, rFile.m_strPath.size()));
        const std::uint64_t uBound = compressBound(uRecordBytes);
        // zlib's sum wraps round for sizes near the top.
        uLimit = uBound < uRecordBytes ? std::numeric_limits<std::uint64_t>::max() : uBound;
    }
    const std::uint64_t uAnnounced = rChunk.GetArchiveSize();
    return uAnnounced != 0 ? std::min(uAnnounced, uLimit) : uLimit;
}
