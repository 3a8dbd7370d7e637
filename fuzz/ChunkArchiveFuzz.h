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
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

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

// An expected chunk that lists a few files, as the warehouse's list describes a chunk.
inline const CChunk& ListingChunk()
{
    static const std::shared_ptr<CChunk> s_spChunk = [] {
        std::shared_ptr<CChunk> spChunk = CChunk::Create();
        spChunk->SetSize(MAX_EXTRACTED_BYTES);
        for (const char* szPath : {"a.txt", "dir/b.bin", "a/b.txt", "one"})
            spChunk->AddFile(CKRString(std::string_view(szPath)), CKRString(), 0);
        return spChunk;
    }();
    return *s_spChunk;
}

// Against a listing chunk, every file left below the layer folder must be one it lists.
inline void CheckOnlyListedFiles(const std::filesystem::path& pathLayer, const CChunk& rListing)
{
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(pathLayer, ec), itEnd; !ec && it != itEnd;
         it.increment(ec))
    {
        if (it->is_directory(ec))
            continue;
        const std::string strRelative = it->path().lexically_relative(pathLayer).generic_string();
        bool bListed = false;
        for (const CChunk::CFile& rFile : rListing.GetFiles())
            bListed = bListed || rFile.m_strPath.View() == strRelative;
        if (!bListed)
            __builtin_trap();
    }
}

// The archive bytes are written to a file and extracted as the librarian would, against the
// listing chunk when one is given.
inline void ExtractInWorkFolder(std::string_view strArchive, const char* szName, const CChunk* pListing = nullptr)
{
    const std::filesystem::path pathWork = MakeWorkFolder(szName);
    const std::filesystem::path pathArchive = pathWork / "archive";
    const std::filesystem::path pathLayer = pathWork / "layer";
    {
        std::ofstream file(pathArchive, std::ios::binary | std::ios::trunc);
        file.write(strArchive.data(), static_cast<std::streamsize>(strArchive.size()));
    }
    std::shared_ptr<CChunk> spChunk = CChunk::Create();
    const CKRString strArchivePath(std::string_view(pathArchive.native()));
    const CKRString strLayer(std::string_view(pathLayer.native()));
    if (pListing)
        CChunkArchiveReader::Extract(strArchivePath, strLayer, spChunk, nullptr, *pListing);
    else
        CChunkArchiveReader::Extract(strArchivePath, strLayer, spChunk, nullptr, CKRString(), MAX_EXTRACTED_BYTES);
    CheckNothingOutsideTheLayer(pathWork);
    if (pListing)
        CheckOnlyListedFiles(pathLayer, *pListing);
    std::filesystem::remove_all(pathWork);
}

} // namespace ChunkArchiveFuzz
