#pragma once
// Unpacks a chunk archive into a layer folder and lists the files written in the chunk.
//
// An archive is one zlib stream holding one record per file: the path length (16-bit),
// the content size (64-bit), both little-endian, then the path (UTF-8, "/" or "\" between
// its parts) and the content. The stream ends right after the last record.

#include "krcommon/CKRString.h"

#include <cstdint>
#include <memory>

class CChangeProgress;
class CChunk;
class CDataProducer;
class CGrowingFile;
class CSHA256Hasher;

class CChunkArchiveReader
{
public:
    // Files are written in pieces of at most this many bytes, straight from the decompressor.
    static constexpr std::uint32_t FILE_PIECE_SIZE = 1024 * 1024;
    // The path length and content size that start each record.
    static constexpr std::uint64_t RECORD_HEADER_BYTES = sizeof(std::uint16_t) + sizeof(std::uint64_t);
    // The most an archive may take when the chunk gives no content size to bound it by.
    static constexpr std::uint64_t MAX_ARCHIVE_BYTES_OF_UNSIZED_CHUNK = std::uint64_t {4} * 1024 * 1024 * 1024;

    // The most bytes the chunk's archive may take, so that a download of it is bounded whatever
    // the manifest announces: zlib's bound for the records of the chunk's content size and
    // listed files (MAX_ARCHIVE_BYTES_OF_UNSIZED_CHUNK when its size is 0), or the announced
    // archive size when that is above 0 and smaller.
    static std::uint64_t MaxArchiveSize(const CChunk& rChunk);

    // True when every record was written below the destination folder and added to the chunk
    // with the hash and size of the bytes written; pProgress, when given, counts those bytes
    // as installed. A record path that would leave the folder or pass through a symbolic link
    // below it, or a file the disk will not take (a full disk), fails the whole archive, and the
    // files written by this call are removed. A broken archive keeps the files written whole.
    static bool Extract(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                        const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress);
    // As above, checked against an expected chunk: the chunk hash of the files written must be
    // the expected hash (when one is given) and their sizes must add up to the expected size
    // (when it is above 0); otherwise the files written are removed and the call fails.
    static bool Extract(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                        const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress,
                        const CKRString& rStrExpectedHash, std::uint64_t uExpectedSize);
    // As above, checked against the expected chunk's hash and size; when that chunk lists its
    // files, a record of a path it does not list fails the whole archive at that record, before
    // anything is written for it.
    static bool Extract(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                        const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress,
                        const CChunk& rExpectedChunk);

    // As above, from an archive still being written while it is read (a download under way),
    // as a try that may be given up: only new files are made (a file or anything else already in
    // a record's place gives the try up), and once the stream ends the archive must come whole.
    // Whatever fails gives the try up: every file and folder it made is removed, so that extracting
    // the finished archive afterwards gives what that alone would. The archive itself is never
    // touched. The caller counts the try's installed bytes only once it keeps it.
    static bool ExtractArriving(const std::shared_ptr<CGrowingFile>& spArchive, const CKRString& rStrArchivePath,
                                const CKRString& rStrDestinationDir, const std::shared_ptr<CChunk>& spChunk,
                                CChangeProgress* pProgress, const CChunk& rExpectedChunk);

    // Writes the next *puiFileSize bytes of the producer into a new file (an existing one is
    // replaced); on return *puiFileSize holds the bytes written, which may be fewer when the
    // producer ran dry. pHasher, when given, is fed every byte written.
    static bool ProduceFile(CDataProducer* pProducer, const CKRString& rStrFilename, std::uint64_t* puiFileSize,
                            CChangeProgress* pProgress, CSHA256Hasher* pHasher = nullptr);

private:
    // pListingChunk: the chunk whose files are the only ones written, or null for any file.
    static bool Extract(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                        const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress,
                        const CKRString& rStrExpectedHash, std::uint64_t uExpectedSize, const CChunk* pListingChunk);
};
