#pragma once
// One run of the chunk archive reader's Extract: the records written below the layer folder,
// and what it takes to take them back out.

#include "krcommon/CFolderDescriptor.h"
#include "krcommon/CKRString.h"
#include "krcommon/CSHA256Hasher.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/services/ContentPaths.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CChangeProgress;
class CChunk;
class CDataProducer;
class CZlibDecompressor;

// CChunkArchiveReader::ProduceFile, telling a failure to write (rbWriteFailed) apart from a
// producer that failed.
bool WriteProducedFile(CDataProducer* pProducer, const CKRString& rStrFilename, std::uint64_t* puiFileSize,
                       CChangeProgress* pProgress, CSHA256Hasher* pHasher, bool& rbWriteFailed);

// The folder below the layer folder that the last file went into, kept open so that the next
// file there is made with one openat relative to it. Each name on the way is opened without
// following a link, so what the descriptor holds is the real folder; a link, a missing folder
// or anything else on the way leaves it closed, and the file takes the checked way.
class COpenFolder
{
public:
    // The folder when the open one is the one at strRelative ("" for the layer folder).
    const CFolderDescriptor* Holding(std::string_view strRelative) const
    {
        return m_folder.IsOpen() && strRelative == m_strRelative ? &m_folder : nullptr;
    }
    // Opens the folder at strRelative below pathLayer; false, closed, when it is not a real folder.
    bool Open(const krpath& pathLayer, std::string_view strRelative)
    {
        m_strRelative.clear();
        if (m_folder.OpenBelow(pathLayer.native(), strRelative) != CFolderDescriptor::WALK_HELD)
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
                       bool bTry);

    RecordResult ExtractRecord(CZlibDecompressor& decompressor);
    bool MatchesExpectedChunk();
    void RemoveWrittenFiles();

private:
    // The folders one record made: the deepest, below the layer folder, and where the outermost
    // of them ends in its text.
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
    bool HasNoLinkOnWay(const CKRString& strPathFromArchive, std::string_view strRelativePath) const;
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
