#pragma once
// A warehouse layer and its disk layer over one temporary layer folder, for the tests of the
// layer diff and the operations that make and use it.

#include "krcommon/CSHA256Hasher.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"
#include "quillmoor/model/CLayer.h"

#include "support/TempDir.h"

#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Builds diffs of chosen content, as FindDifferences would leave them.
class CLayerDiffTestAccess
{
public:
    static std::shared_ptr<CLayerDiff> Make(const std::shared_ptr<CLayer>& spLayer,
                                            const std::vector<std::shared_ptr<CChunk>>& vecMissing,
                                            const std::vector<CLayerDiff::CFileInfo>& vecExtra = {})
    {
        std::shared_ptr<CLayerDiff> spDiff(new CLayerDiff(spLayer));
        spDiff->m_setMissingChunks.insert(vecMissing.begin(), vecMissing.end());
        spDiff->m_vecExtraFiles = vecExtra;
        return spDiff;
    }
};

inline CKRString HashOfText(const std::string& strText)
{
    CSHA256Hasher objHasher;
    objHasher.StartHashing();
    objHasher.ConsumeData(strText.data(), static_cast<std::uint32_t>(strText.size()));
    objHasher.FinishHashing();
    return objHasher.GetHash();
}

// A described chunk; its name stands in for its hash.
inline std::shared_ptr<CChunk> DescribedChunk(const std::string& strName, std::uint64_t uSize = 0,
                                              std::uint64_t uArchiveSize = 0)
{
    auto spChunk = CChunk::Create();
    spChunk->SetHash(CKRString(strName));
    if (uSize > 0)
        spChunk->SetSize(uSize);
    if (uArchiveSize > 0)
        spChunk->SetArchiveSize(uArchiveSize);
    return spChunk;
}

class LayerDiffFixture
{
public:
    using FileList = std::initializer_list<std::pair<std::string, std::string>>;

    LayerDiffFixture()
        : m_pathLayerDir(m_dir / "layer"),
          m_spLayer(CLayer::Create(Text(m_pathLayerDir), CKRString(std::string(64, 'a')))),
          m_spDiskLayer(CLayer::Create(Text(m_pathLayerDir), CKRString(std::string(64, 'a'))))
    {
        std::filesystem::create_directories(m_pathLayerDir);
    }

    static CKRString Text(const std::filesystem::path& path) { return CKRString(std::string_view(path.native())); }

    // Lists the files (path, content) in a new warehouse chunk.
    std::shared_ptr<CChunk> Expect(const std::string& strChunk, FileList files)
    {
        auto spChunk = DescribedChunk(strChunk);
        for (const auto& [strPath, strContent] : files)
            spChunk->AddFile(CKRString(strPath), HashOfText(strContent), strContent.size());
        m_spLayer->AddChunk(spChunk);
        m_mapChunks[strChunk] = spChunk;
        return spChunk;
    }

    // Records the files (path, content) in a new chunk of the disk layer's list.
    void Record(const std::string& strChunk, FileList files)
    {
        auto spChunk = DescribedChunk(strChunk);
        for (const auto& [strPath, strContent] : files)
            spChunk->AddFile(CKRString(strPath), HashOfText(strContent), strContent.size());
        m_spDiskLayer->AddChunk(spChunk);
    }

    void Write(const std::string& strPath, const std::string& strContent) const
    {
        m_dir.WriteFile("layer/" + strPath, strContent);
    }

    // The files written, listed by a warehouse chunk and recorded by the disk layer.
    std::shared_ptr<CChunk> Intact(const std::string& strChunk, FileList files)
    {
        for (const auto& [strPath, strContent] : files)
            Write(strPath, strContent);
        Record(strChunk + "-disk", files);
        return Expect(strChunk, files);
    }

    std::shared_ptr<CLayerDiff> Diff(bool bHash = false, bool bVerbose = false) const
    {
        return CLayerDiff::Create(m_spLayer, m_spDiskLayer, bHash, bVerbose);
    }

    TempDir m_dir;
    std::filesystem::path m_pathLayerDir;
    std::shared_ptr<CLayer> m_spLayer;
    std::shared_ptr<CLayer> m_spDiskLayer;
    std::map<std::string, std::shared_ptr<CChunk>> m_mapChunks;
};
