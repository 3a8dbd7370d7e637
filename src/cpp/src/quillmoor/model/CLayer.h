#pragma once
// A layer: one folder of content files described as an ordered list of chunks. Its hash is
// one SHA-256 over its chunk hashes sorted bytewise. A layer without a folder of its own
// lives in a folder named after the first 32 characters of its hash; its chunk list is kept
// in that folder's chunks.xml.

#include "krcommon/CKRString.h"
#include "krcommon/kr_fs.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CChunk;
class CValidationReport;

class CLayer
{
public:
    using ChunkList = std::vector<std::shared_ptr<CChunk>>;

    static std::shared_ptr<CLayer> Create();
    // A layer in a folder a document named: the folder is never renamed after the hash.
    static std::shared_ptr<CLayer> Create(const CKRString& strLayerDir, const CKRString& strHash);
    static std::shared_ptr<CLayer> Create(const CKRString& strLayerDir, bool bFixedDir);
    // A layer in the folder its hash names below the base folder; empty for a hash that is
    // not 64 lowercase hexadecimal characters.
    static std::shared_ptr<CLayer> CreateFromHash(const CKRString& strBaseDir, const CKRString& rStrHash,
                                                  std::uint64_t uSize);
    // One chunk of every file below the folder, hashed, with chunks.xml written there.
    static std::shared_ptr<CLayer> CreateFromSingleChunkDir(const CKRString& rStrLayerDir);

    // The folder name for a layer hash: its first 32 characters. Refused, with a logged line,
    // for a text that is not 64 lowercase hexadecimal characters.
    static bool GetDirName(const CKRString& rStrHash, CKRString& rStrDirName);

    const CKRString& GetLayerDir() const { return m_strLayerDir; }
    bool SetLayerDir(const CKRString& strLayerDir);
    bool HasFixedDir() const { return m_bFixedDir; }
    const CKRString& GetHash() const { return m_strHash; }
    // The product re-keys its layer table when it changes a layer's hash.
    bool SetHash(const CKRString& strHash)
    {
        m_strHash = strHash;
        return true;
    }
    std::uint64_t GetSize() const { return m_uSize; }
    const ChunkList& GetChunks() const { return m_vecChunks; }

    bool AddChunk(const std::shared_ptr<CChunk>& spChunk);
    std::shared_ptr<CChunk> AddChunkArchive(const CKRString& strArchiveFile);
    std::shared_ptr<CChunk> GetChunkByHash(const CKRString& strHash) const;
    bool RemoveChunk(const std::shared_ptr<CChunk>& spChunk);
    bool RemoveChunk(const CKRString& strHash);
    bool RemoveAllChunks();
    // Takes the chunk out of the layer and deletes its files.
    bool UninstallChunk(const std::shared_ptr<CChunk>& spChunk);
    bool UninstallChunk(const CKRString& strHash);

    // Sorts the texts bytewise and hashes them in that order.
    static bool ComputeHash(std::vector<CKRString>& vecChunkHashes, CKRString& rStrLayerHash);
    // Recomputes every chunk, the layer size and the layer hash.
    bool UpdateHashesAndSizes();
    // Adds lines to the report when chunk files or the layer hash do not match the disk.
    bool ValidateHashes(CValidationReport& rOutput) const;
    // Reads chunks.xml into a layer that has no chunks yet. With bAcceptBadChunksFile an
    // unreadable list counts as no chunks.
    bool LoadLayerDir(bool bAcceptBadChunksFile = false);
    // Recomputes the layer, replaces chunks.xml in one step and renames the folder after
    // the hash. A layer that had a hash fails (logged) when its content makes another one, with
    // nothing written or renamed.
    bool UpdateHashAndSaveLayerDir();
    // Renames a folder that is not fixed to the name its hash gives.
    bool SaveLayerDir();

private:
    CLayer() = default;
    // The layer size, the hash list and the layer hash from its chunks as they stand.
    bool UpdateHashFromChunks();
    // UpdateHashAndSaveLayerDir; without bRehashChunks the chunks' own hashes are taken as current.
    bool HashAndSaveLayerDir(bool bRehashChunks);
    bool WriteChunksFileAtomically();

    CKRString m_strLayerDir;
    bool m_bFixedDir = false;
    CKRString m_strHash;
    std::uint64_t m_uSize = 0;
    ChunkList m_vecChunks;
    std::map<CKRString, std::shared_ptr<CChunk>> m_mapChunks;
};
