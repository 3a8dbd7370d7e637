#pragma once
// What separates a layer as the content warehouse describes it from what lies in its folder:
// the warehouse chunks that must be installed again and the files on disk that no warehouse
// chunk lists. A diff is complete when Create returns it and never changes afterwards.

#include "krcommon/CKRString.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class CChunk;
class CLayer;

class CLayerDiff
{
public:
    class CFileInfo
    {
    public:
        std::shared_ptr<CChunk> m_spChunk; // empty for a file found on disk
        CKRString m_strPath;               // relative to the layer folder, "/" separators
        CKRString m_strHash;               // as listed, or empty
        std::uint64_t m_uSize = 0;
    };

    using ChunkSet = std::unordered_set<std::shared_ptr<CChunk>>;
    using FileInfoList = std::vector<CFileInfo>;

    // Compares the warehouse layer's folder with its chunks; the disk layer gives the hashes its
    // chunks.xml records. With bShouldHashFiles, files that pass the size and recorded-hash tests
    // are hashed too. Empty on failure.
    static std::shared_ptr<CLayerDiff> Create(const std::shared_ptr<CLayer>& spLayer,
                                              const std::shared_ptr<CLayer>& spDiskLayer, bool bShouldHashFiles,
                                              bool bVerbose);

    bool FindDifferences(const std::shared_ptr<CLayer>& spDiskLayer, bool bShouldHashFiles, bool bVerbose);

    const std::shared_ptr<CLayer>& GetLayer() const { return m_spLayer; }
    bool HasDifferences() const { return !m_setMissingChunks.empty() || !m_vecExtraFiles.empty(); }
    const ChunkSet& GetMissingChunks() const { return m_setMissingChunks; }
    const FileInfoList& GetExtraFiles() const { return m_vecExtraFiles; }

private:
    // Tests build diffs of chosen content through this.
    friend class CLayerDiffTestAccess;

    explicit CLayerDiff(const std::shared_ptr<CLayer>& spLayer) : m_spLayer(spLayer) {}

    std::shared_ptr<CLayer> m_spLayer;
    ChunkSet m_setMissingChunks;
    FileInfoList m_vecExtraFiles;
};
