// Outside bytes unpacked as a chunk archive into a private temporary folder, which is removed
// after every input. Nothing may be written outside the layer folder, and the declared sizes
// are held to a small expected size, so a bomb fills no disk.

#include "quillmoor/model/CChunk.h"
#include "quillmoor/documents/CChunkArchiveReader.h"
#include "support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MAX_EXTRACTED_BYTES = 4 * 1024 * 1024;

// Everything now in the work folder must be the archive, the layer folder or below it.
void CheckNothingOutsideTheLayer(const fs::path& pathWork)
{
    for (const auto& rEntry : fs::directory_iterator(pathWork))
    {
        const std::string strName = rEntry.path().filename().native();
        if (strName != "archive" && strName != "layer")
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize > 1 << 20)
        return 0;
    // A fresh private folder for each input; the fuzzer may end without running exit handlers,
    // so each input removes its own.
    const TempDir objWork;
    const fs::path& pathWork = objWork.Path();
    const fs::path pathArchive = pathWork / "archive";
    const fs::path pathLayer = pathWork / "layer";
    {
        std::ofstream file(pathArchive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    }
    std::shared_ptr<CChunk> spChunk = CChunk::Create();
    CChunkArchiveReader::Extract(fs_path_text(pathArchive),
                                 fs_path_text(pathLayer), spChunk, nullptr, CKRString(),
                                 MAX_EXTRACTED_BYTES);
    CheckNothingOutsideTheLayer(pathWork);
    return 0;
}
