#pragma once
// A chunk: a set of files relative to one folder (the layer folder), delivered as one
// archive. Its hash is one SHA-256 over its file paths sorted bytewise, then their file
// hashes in the same order, all as raw UTF-8 with no separators.
//
// File paths are kept with "/" separators and must stay below the chunk folder: a path that
// is empty, absolute, names a drive or has an empty, "." or ".." component is refused when
// it is added, so nothing done with a chunk can reach outside its folder.

#include "krcommon/CKRString.h"
#include "krcommon/kr_fs.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class CChangeProgress;
class CGrowingFile;
class CValidationReport;

class CChunk
{
public:
    class CFile
    {
    public:
        CFile() = default;
        CFile(CKRString strPath, CKRString strHash, std::uint64_t uSize)
            : m_strPath(std::move(strPath)), m_strHash(std::move(strHash)), m_uSize(uSize)
        {
        }

        CKRString m_strPath; // relative to the chunk folder, "/" separators
        CKRString m_strHash; // 64 lowercase hexadecimal characters, empty until known
        std::uint64_t m_uSize = 0;
        // Set when a hashing pass found the file missing or a folder in its place.
        bool m_bInvalid = false;
    };

    // Results of LoadChunkDir.
    enum LoadResult
    {
        LOAD_CHUNKS_OK = 0,
        LOAD_CHUNKS_NO_FILE = 1,
        LOAD_CHUNKS_PARSE_FAILED = 2,
    };

    static std::shared_ptr<CChunk> Create();
    static std::shared_ptr<CChunk> Create(const CKRString& strChunkDir);
    // Adds each path in order; hashes and sizes are not computed. Empty when a path is refused.
    static std::shared_ptr<CChunk> Create(const CKRString& strChunkDir, const std::vector<CKRString>& vecRelativePaths);
    // A chunk of every file below an existing folder that has no chunks.xml yet, hashed and
    // written to a new chunks.xml there.
    static std::shared_ptr<CChunk> CreateFromChunkDir(const CKRString& strChunkDir);

    // Appends a file to be hashed ("\" becomes "/") and marks the chunk as not computed.
    // False, with a logged line, for a path that would leave the chunk folder.
    bool AddFile(const CKRString& strPath);
    // Appends a described file; the chunk hash and size stay. Refuses paths as above.
    bool AddFile(const CKRString& strPath, CKRString strHash, std::uint64_t uSize);
    // Makes room for this many files in all, so that adding a known count of them moves none.
    void ReserveFiles(std::size_t nCount) { m_vecFiles.reserve(nCount); }
    // Erases the first file of that path and marks the chunk as not computed; false when none.
    bool RemoveFile(const CKRString& strPath);
    // Erases every file after the first nCount, and marks the chunk as not computed when any went.
    void KeepFirstFiles(std::size_t nCount);

    // Refused (false) while a hash is set.
    bool SetHash(const CKRString& strHash);
    // Refused while a size is set.
    bool SetSize(std::uint64_t uSize);
    // Refused while an archive size is set.
    bool SetArchiveSize(std::uint64_t uSize);
    bool AddAddress(const CKRString& strAddress);

    const CKRString& GetChunkDir() const { return m_strChunkDir; }
    void SetChunkDir(const CKRString& strChunkDir) { m_strChunkDir = strChunkDir; }
    const CKRString& GetHash() const { return m_strHash; }
    std::uint64_t GetSize() const { return m_uChunkSize; }
    const std::vector<CFile>& GetFiles() const { return m_vecFiles; }
    std::uint64_t GetArchiveSize() const { return m_nArchiveSize; }
    const std::vector<CKRString>& GetAddresses() const { return m_vecAddresses; }

    // Hashes and measures each file below the base folder. Missing files and folders are
    // marked invalid and keep their old values; only a failure to hash ends the pass.
    static bool ComputeHashesAndSizes(const krpath& pathBaseDir, std::vector<CFile>& vecFiles);
    // A file of the chunk as its hash sees it: the path as the chunk lists it, and its hash.
    using PathHash = std::pair<CKRString, CKRString>;
    // The chunk hash: SHA-256 over every path and then every file hash, in ascending path order
    // (files of one path keep their order).
    static bool HashOfFiles(std::vector<PathHash> vecFiles, CKRString& rStrHash);
    // As above, over texts that stay where they are, so no file's texts are copied.
    using PathHashView = std::pair<std::string_view, std::string_view>;
    static bool HashOfFiles(std::vector<PathHashView> vecFiles, CKRString& rStrHash);
    // Sorts the files by path, hashes them again and gives the chunk hash.
    static bool ComputeHash(const krpath& pathBaseDir, std::vector<CFile>& vecFiles, CKRString& rStrHash);
    // Computes file hashes, sizes and the chunk hash from the disk unless the chunk already
    // carries a hash and a size (as one just extracted does).
    bool UpdateHashesAndSizes();
    // Adds a line to the report for each file that is missing or whose content changed; with
    // pStrComputedHash, also gives the chunk hash computed from the disk.
    bool ValidateHashes(CValidationReport& rOutput, CKRString* pStrComputedHash) const;

    // Unpacks an archive into a folder and gives the chunk of the files written, carrying the
    // expected chunk's hash and size; when the expected chunk lists its files, the archive fails
    // at the first record of a path it does not list.
    static std::shared_ptr<CChunk> ExtractArchive(const CKRString& rStrFilename, const CKRString& rStrDestinationDir,
                                                  const CChunk& rExpectedChunk, CChangeProgress* pProgress,
                                                  bool bLogSteps);
    // As above, from an archive still being downloaded (CChunkArchiveReader::ExtractArriving): a
    // try that leaves nothing of itself when it fails, and succeeds only once the archive came whole.
    static std::shared_ptr<CChunk> ExtractArrivingArchive(const std::shared_ptr<CGrowingFile>& spArchive,
                                                          const CKRString& rStrFilename,
                                                          const CKRString& rStrDestinationDir,
                                                          const CChunk& rExpectedChunk, CChangeProgress* pProgress);
    // As above, for a chunk described by its hash and size alone, which lists no file.
    static std::shared_ptr<CChunk> ExtractArchive(const CKRString& rStrFilename, const CKRString& rStrDestinationDir,
                                                  const CKRString& rStrHash, std::uint64_t uChunkSize,
                                                  CChangeProgress* pProgress, bool bLogSteps);
    // As above with no expectations; the result is hashed from the files written.
    static std::shared_ptr<CChunk> ExtractArchive(const CKRString& rStrFilename, const CKRString& rStrDestinationDir);
    bool DeleteArchive();
    // Removes the chunk's files and the folders they leave empty below the chunk folder.
    bool Uninstall();

    // Appends the chunks listed in the folder's chunks.xml, each set to that folder.
    static LoadResult LoadChunkDir(const CKRString& strDir, std::vector<std::shared_ptr<CChunk>>& rVecChunks);

private:
    CChunk() = default;
    static bool ComputeHashesAndSizes(const CKRString& strBaseDir, std::vector<CFile>& vecFiles)
    {
        return ComputeHashesAndSizes(krpath(strBaseDir.View()), vecFiles);
    }
    static bool ComputeHash(const CKRString& strBaseDir, std::vector<CFile>& vecFiles, CKRString& rStrHash)
    {
        return ComputeHash(krpath(strBaseDir.View()), vecFiles, rStrHash);
    }
    bool AddCheckedFile(const CKRString& strPath, CKRString strHash, std::uint64_t uSize);

    CKRString m_strChunkDir;
    CKRString m_strHash;
    std::uint64_t m_uChunkSize = 0;
    std::vector<CFile> m_vecFiles;
    CKRString m_strArchiveFile;
    std::uint64_t m_nArchiveSize = 0;
    std::vector<CKRString> m_vecAddresses;
};
