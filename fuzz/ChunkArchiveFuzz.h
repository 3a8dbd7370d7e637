#pragma once
// Unpacks one archive into a private temporary folder, checks that nothing was written beside
// the layer folder, and removes the folder again: the fuzzer may end without running exit
// handlers, so each input cleans up after itself.

#include "quillmoor/model/CChunk.h"
#include "quillmoor/documents/CChunkArchiveReader.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace ChunkArchiveFuzz {

// Declared sizes are held to this, so a bomb fills no disk.
constexpr std::uint64_t MAX_EXTRACTED_BYTES = 4 * 1024 * 1024;

inline std::filesystem::path MakeWorkFolder(const char* szName)
{
    const char* szTemp = std::getenv("TMPDIR");
    std::string strTemplate = std::string(szTemp && *szTemp ? szTemp : "/tmp") + "/" + szName + ".XXXXXX";
    if (!::mkdtemp(strTemplate.data()))
        std::abort();
    return std::filesystem::path(strTemplate);
}

// Everything now in the work folder must be the archive, the layer folder or below it.
inline void CheckNothingOutsideTheLayer(const std::filesystem::path& pathWork)
{
    for (const auto& rEntry : std::filesystem::directory_iterator(pathWork))
    {
        const std::string strName = rEntry.path().filename().native();
        if (strName != "archive" && strName != "layer")
            __builtin_trap();
    }
}

// The archive bytes are written to a file and extracted as the librarian would.
inline void ExtractInWorkFolder(std::string_view strArchive, const char* szName)
{
    const std::filesystem::path pathWork = MakeWorkFolder(szName);
    const std::filesystem::path pathArchive = pathWork / "archive";
    const std::filesystem::path pathLayer = pathWork / "layer";
    {
        std::ofstream file(pathArchive, std::ios::binary | std::ios::trunc);
        file.write(strArchive.data(), static_cast<std::streamsize>(strArchive.size()));
    }
    std::shared_ptr<CChunk> spChunk = CChunk::Create();
    CChunkArchiveReader::Extract(CKRString(std::string_view(pathArchive.native())),
                                 CKRString(std::string_view(pathLayer.native())), spChunk, nullptr, CKRString(),
                                 MAX_EXTRACTED_BYTES);
    CheckNothingOutsideTheLayer(pathWork);
    std::filesystem::remove_all(pathWork);
}

} // namespace ChunkArchiveFuzz
