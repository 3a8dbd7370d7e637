/*
 * Extracts a chunk archive. Each public entry point opens its input, either a mapped file or a
 * growing download, and hands it to ExtractFrom. ExtractFrom decompresses the input record by
 * record through CArchiveExtraction until FindArchiveEnd sees the stream end. After that the
 * decompressor is finished, a mapped input is closed, the written files are checked against the
 * expected chunk, and an arriving archive must turn out whole. A refusal always removes the
 * written files, while a broken stream removes them only for an arriving try. MaxArchiveSize
 * derives a download cap from the chunk's content size and file list.
 */
#include "quillmoor/documents/CChunkArchiveReader.h"

#include "krcommon/CGrowingFile.h"
#include "krcommon/CGrowingFileStream.h"
#include "krcommon/CMemMapFileStream.h"
#include "krcommon/CZlibDecompressor.h"
#include "krcommon/SaturatingAdd.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CArchiveExtraction.h"
#include "quillmoor/model/CChunk.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <zlib.h>

namespace {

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
    // The count comes back as zero only when the decompressor had no byte left to give, so the
    // stream ended right after the last record.
    rbAtEnd = uiCount == 0;
    return true;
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
        // A refused or failed record leaves the loop at once, so no later record is read after one
        // goes wrong.
        switch (extraction.ExtractRecord(decompressor))
        {
        case CArchiveExtraction::RECORD_WRITTEN:
            break;
        case CArchiveExtraction::RECORD_REFUSED:
            return Refused();
        case CArchiveExtraction::RECORD_FAILED:
            return Broken();
        }
        // This is checked only after a record was written. A stream that ends here ends the loop;
        // otherwise the byte still in line starts the next record.
        if (KR_CALL_FAILED(FindArchiveEnd(decompressor, bAtEnd)))
            return Broken();
    }
    // Finishing can still fail after every record was written, and that counts as a broken
    // archive, so a try removes its files.
    if (KR_CALL_FAILED(decompressor.FinishDecompression()))
        return Broken();
    // Only the mapped input is closed here, and a failed close counts as broken; the growing-file
    // stream is not closed here.
    if constexpr (std::is_same_v<TInput, CMemMapFileStream>)
    {
        if (KR_CALL_FAILED(input.Close()))
            return Broken();
    }
    // This runs only once all records are out, because the expected hash and size cover the whole
    // chunk; a mismatch is a refusal and removes the written files.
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
    // With an empty hash and size 0, there is nothing to check the written files against.
    return Extract(rStrArchivePath, rStrDestinationDir, spChunk, pProgress, CKRString(), 0);
}

bool CChunkArchiveReader::Extract(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                                  const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress,
                                  const CKRString& rStrExpectedHash, std::uint64_t uExpectedSize)
{
    // A null listing chunk lets any record path through.
    return Extract(rStrArchivePath, rStrDestinationDir, spChunk, pProgress, rStrExpectedHash, uExpectedSize, nullptr);
}

bool CChunkArchiveReader::Extract(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                                  const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress,
                                  const CChunk& rExpectedChunk)
{
    // The expected chunk serves both as the hash and size check and as the list of paths a record
    // may have.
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
    // An archive that cannot be opened is logged with its path, and nothing is written.
    if (KR_CALL_FAILED(input.Open(rStrArchivePath)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Error opening chunk archive for reading: %s", rStrArchivePath.c_str());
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
    // A growing stream that fails to open returns false here without a log line of this function's
    // own, and nothing is written.
    if (!input.Open(rStrArchivePath))
        return false;
    // Passing the archive as pArriving makes ExtractFrom treat every failure as giving up the try,
    // and makes it wait for the whole archive at the end.
    return ExtractFrom(input, rStrArchivePath, rStrDestinationDir, spChunk, pProgress, rExpectedChunk.GetHash(),
                       rExpectedChunk.GetSize(), &rExpectedChunk, spArchive.get());
}

bool CChunkArchiveReader::ProduceFile(CDataProducer* pProducer, const CKRString& rStrFilename,
                                      std::uint64_t* puiFileSize, CChangeProgress* pProgress, CSHA256Hasher* pHasher)
{
    // The write-failure flag stays local; the caller only sees the bool result.
    bool bWriteFailed = false;
    return WriteProducedFile(pProducer, rStrFilename, puiFileSize, pProgress, pHasher, bWriteFailed);
}

std::uint64_t CChunkArchiveReader::MaxArchiveSize(const CChunk& rChunk)
{
    // compressBound takes a uLong, so where that type is narrower than 64 bits a record size would
    // be cut; the build refuses that case.
    static_assert(sizeof(uLong) >= sizeof(std::uint64_t), "zlib's bound takes 64-bit sizes");
    std::uint64_t uLimit = MAX_ARCHIVE_BYTES_OF_UNSIZED_CHUNK;
    // A chunk without a content size gives nothing to bound the records by, so the fixed limit
    // stays.
    if (rChunk.GetSize() != 0)
    {
        std::uint64_t uRecordBytes = rChunk.GetSize();
        // Each listed file adds its header and its path bytes. For example, content of 1000 bytes
        // with paths of 5 and 7 bytes gives 1000 + 15 + 17 = 1032 record bytes.
        for (const CChunk::CFile& rFile : rChunk.GetFiles())
            uRecordBytes = SaturatingAdd(uRecordBytes, SaturatingAdd(RECORD_HEADER_BYTES, rFile.m_strPath.size()));
        // compressBound gives the most zlib may produce from that many input bytes, a little above
        // 1032 in the example.
        const std::uint64_t uBound = compressBound(uRecordBytes);
        // zlib's sum wraps round for sizes near the top.
        uLimit = uBound < uRecordBytes ? std::numeric_limits<std::uint64_t>::max() : uBound;
    }
    const std::uint64_t uAnnounced = rChunk.GetArchiveSize();
    // With a bound above 900, an announced size of 900 gives 900. An announced 0, or a size above
    // the bound, gives the bound.
    return uAnnounced != 0 ? std::min(uAnnounced, uLimit) : uLimit;
}
