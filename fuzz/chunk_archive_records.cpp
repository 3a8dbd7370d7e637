// Outside bytes taken as the record stream of a chunk archive (path length, content size,
// path, content, ...) and compressed here, so the fuzzer works on the paths and sizes the
// reader sees instead of on compressed bytes that mostly fail in zlib. Each archive is unpacked
// twice: as it comes, and against a chunk that lists a few files.

#include "ChunkArchiveFuzz.h"

#include <zlib.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize > 1 << 20)
        return 0;
    uLongf uCompressedSize = compressBound(static_cast<uLong>(nSize));
    std::string strArchive(uCompressedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(strArchive.data()), &uCompressedSize, pData, static_cast<uLong>(nSize),
                  Z_BEST_SPEED) != Z_OK)
        return 0;
    strArchive.resize(uCompressedSize);
    ChunkArchiveFuzz::ExtractInWorkFolder(strArchive, "fuzz_chunk_archive_records");
    ChunkArchiveFuzz::ExtractInWorkFolder(strArchive, "fuzz_chunk_archive_records", &ChunkArchiveFuzz::ListingChunk());
    return 0;
}
