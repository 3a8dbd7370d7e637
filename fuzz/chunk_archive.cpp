// Outside bytes unpacked as a chunk archive into a private temporary folder, which is removed
// after every input. Nothing may be written outside the layer folder.

#include "ChunkArchiveFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize > 1 << 20)
        return 0;
    ChunkArchiveFuzz::ExtractInWorkFolder(std::string_view(reinterpret_cast<const char*>(pData), nSize),
                                          "fuzz_chunk_archive");
    return 0;
}
