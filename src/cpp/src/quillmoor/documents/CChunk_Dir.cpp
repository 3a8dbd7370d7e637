/*
 * Builds CChunk objects from folders and archives. LoadChunkDir reads an existing chunks.xml
 * through CChunksXMLParser. CreateFromChunkDir lists a folder's files, hashes them and writes a
 * new chunks.xml with CChunksXMLWriter. The ExtractArchive overloads and ExtractArrivingArchive
 * create an empty chunk pointed at the destination folder, let CChunkArchiveReader add the files
 * it writes, then set the expected hash and size on it.
 */
#include "quillmoor/model/CChunk.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CChunkArchiveReader.h"
#include "quillmoor/documents/CChunksXMLParser.h"
#include "quillmoor/documents/CChunksXMLWriter.h"

namespace {

// Every entry below the folder that is not a folder, as a path relative to it, in the order
// the file system lists them. Links to folders are listed, not followed.
bool Helper_GenerateFilesInDir(const krpath& pathDir, std::vector<CKRString>& rVecFiles)
{
    // One error code serves the iterator and the entry queries, so any failure stops the walk and
    // makes the result false; paths already collected stay in the vector.
    std::error_code ec;
    bfs::recursive_directory_iterator itEntry(pathDir, ec);
    for (; !ec && itEntry != bfs::recursive_directory_iterator(); itEntry.increment(ec))
    {
        if (itEntry->is_directory(ec) && !itEntry->is_symlink(ec))
            continue;
        // For example, folder /a and entry /a/b/c.txt give b/c.txt.
        const krpath pathRelative = itEntry->path().lexically_relative(pathDir);
        rVecFiles.emplace_back(fs_path_text(pathRelative));
    }
    return !ec;
}

} // namespace

CChunk::LoadResult CChunk::LoadChunkDir(const CKRString& strDir, std::vector<std::shared_ptr<CChunk>>& rVecChunks)
{
    const krpath pathChunksFile = krpath(strDir.View()) / "chunks.xml";
    // A missing chunks.xml gets its own result, so the caller can tell it apart from an unreadable
    // one.
    if (!fs_exists(pathChunksFile))
        return LOAD_CHUNKS_NO_FILE;
    const CKRString strChunksFilename = fs_path_text(pathChunksFile);
    // On a parse failure, the vector may already hold the chunks finished before the error.
    if (KR_CALL_FAILED(CChunksXMLParser::ParseChunksFile(strChunksFilename, rVecChunks)))
        return LOAD_CHUNKS_PARSE_FAILED;
    return LOAD_CHUNKS_OK;
}

std::shared_ptr<CChunk> CChunk::CreateFromChunkDir(const CKRString& strChunkDir)
{
    const krpath pathChunkDir(strChunkDir.View());
    // The path must exist and must be a folder.
    if (KR_IS_FALSE(fs_exists(pathChunkDir)) || KR_IS_FALSE(fs_is_directory(pathChunkDir)))
        return nullptr;
    const krpath pathChunkFile = pathChunkDir / "chunks.xml";
    // A folder that already has a chunks.xml is refused, so an existing description is never
    // overwritten by this call.
    if (KR_IS_FALSE(!fs_exists(pathChunkFile)))
        return nullptr;

    // The files are listed before chunks.xml is written, so the description never lists itself.
    std::vector<CKRString> vecFiles;
    if (KR_CALL_FAILED(Helper_GenerateFilesInDir(pathChunkDir, vecFiles)))
        return nullptr;
    // A folder holding only subfolders gives no chunk.
    if (KR_IS_FALSE(!vecFiles.empty()))
        return nullptr;
    std::shared_ptr<CChunk> spChunk = Create(strChunkDir, vecFiles);
    if (KR_CREATION_FAILED(spChunk))
        return nullptr;
    // The listing holds only paths, so hashes and sizes are read from the files on disk.
    if (KR_CALL_FAILED(spChunk->UpdateHashesAndSizes()))
        return nullptr;

    // The new chunks.xml describes this one chunk.
    const std::vector<std::shared_ptr<CChunk>> vecChunks{spChunk};
    const CKRString strPathChunkFile = fs_path_text(pathChunkFile);
    if (KR_CALL_FAILED(CChunksXMLWriter::WriteChunksFile(vecChunks, strPathChunkFile)))
        return nullptr;
    return spChunk;
}

std::shared_ptr<CChunk> CChunk::ExtractArchive(const CKRString& rStrFilename, const CKRString& rStrDestinationDir,
                                               const CKRString& rStrHash, std::uint64_t uChunkSize,
                                               CChangeProgress* pProgress, bool bLogSteps)
{
    // Described by hash and size alone, the chunk lists no file, so any record may be written.
    CChunk objExpected;
    objExpected.m_strHash = rStrHash;
    objExpected.m_uChunkSize = uChunkSize;
    return ExtractArchive(rStrFilename, rStrDestinationDir, objExpected, pProgress, bLogSteps);
}

std::shared_ptr<CChunk> CChunk::ExtractArchive(const CKRString& rStrFilename, const CKRString& rStrDestinationDir,
                                               const CChunk& rExpectedChunk, CChangeProgress* pProgress,
                                               bool bLogSteps)
{
    if (bLogSteps)
        KR_LOG(QUILLMOOR, LVL_INFO, "Start Archive Extract:  %s", rStrFilename.c_str());
    std::shared_ptr<CChunk> spChunk = Create();
    if (KR_IS_NULL(spChunk))
        return nullptr;
    // The chunk points at the destination folder before the reader adds any file to it.
    spChunk->m_strChunkDir = rStrDestinationDir;
    if (KR_CALL_FAILED(CChunkArchiveReader::Extract(rStrFilename, rStrDestinationDir, spChunk, pProgress,
                                                    rExpectedChunk)))
        return nullptr;
    // The hash and size come from the expected chunk, which the reader has already compared with
    // the written files when they were given. With an empty hash and size 0, the chunk carries
    // those values until they are recomputed.
    if (KR_CALL_FAILED(spChunk->SetHash(rExpectedChunk.GetHash())))
        return nullptr;
    if (KR_CALL_FAILED(spChunk->SetSize(rExpectedChunk.GetSize())))
        return nullptr;
    if (bLogSteps)
        KR_LOG(QUILLMOOR, LVL_INFO, "Finish Archive Extract: %s", rStrFilename.c_str());
    return spChunk;
}

std::shared_ptr<CChunk> CChunk::ExtractArrivingArchive(const std::shared_ptr<CGrowingFile>& spArchive,
                                                       const CKRString& rStrFilename,
                                                       const CKRString& rStrDestinationDir,
                                                       const CChunk& rExpectedChunk, CChangeProgress* pProgress)
{
    std::shared_ptr<CChunk> spChunk = Create();
    if (KR_IS_NULL(spChunk))
        return nullptr;
    spChunk->m_strChunkDir = rStrDestinationDir;
    // Any failure returns null, whether of the try or of setting the hash and size; a failed try
    // has already removed what it wrote.
    if (!CChunkArchiveReader::ExtractArriving(spArchive, rStrFilename, rStrDestinationDir, spChunk, pProgress,
                                              rExpectedChunk) ||
        KR_CALL_FAILED(spChunk->SetHash(rExpectedChunk.GetHash())) ||
        KR_CALL_FAILED(spChunk->SetSize(rExpectedChunk.GetSize())))
        return nullptr;
    return spChunk;
}

std::shared_ptr<CChunk> CChunk::ExtractArchive(const CKRString& rStrFilename, const CKRString& rStrDestinationDir)
{
    // Nothing is expected, so the reader checks nothing; the chunk's hashes and sizes are then
    // computed from the written files.
    std::shared_ptr<CChunk> spChunk = ExtractArchive(rStrFilename, rStrDestinationDir, CKRString(), 0, nullptr, false);
    if (KR_CREATION_FAILED(spChunk))
        return nullptr;
    if (KR_CALL_FAILED(spChunk->UpdateHashesAndSizes()))
        return nullptr;
    return spChunk;
}
