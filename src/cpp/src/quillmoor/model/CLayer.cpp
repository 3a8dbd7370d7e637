/*
 * Builds layers and keeps their chunks. The constructor is private, so every layer comes from
 * Create, and the other factories fill it with a folder, a fixed flag, a hash and a size.
 * m_vecChunks keeps the chunk order and m_mapChunks finds chunks by hash, so adding and removing
 * change both. Uninstalling takes a chunk out of the layer first and then deletes its files.
 */
#include "quillmoor/model/CLayer.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/services/ContentPaths.h"

#include <algorithm>

std::shared_ptr<CLayer> CLayer::Create()
{
    return std::shared_ptr<CLayer>(new CLayer());
}

// The folder is fixed, so the hash given here never decides the folder's name.
std::shared_ptr<CLayer> CLayer::Create(const CKRString& strLayerDir, const CKRString& strHash)
{
    std::shared_ptr<CLayer> spLayer = Create(strLayerDir, true);
    spLayer->m_strHash = strHash;
    return spLayer;
}

std::shared_ptr<CLayer> CLayer::Create(const CKRString& strLayerDir, bool bFixedDir)
{
    std::shared_ptr<CLayer> spLayer = Create();
    spLayer->m_strLayerDir = strLayerDir;
    spLayer->m_bFixedDir = bFixedDir;
    return spLayer;
}

// Example: base folder B and a valid 64-character hash H give B followed by the first 32
// characters of H, marked as not fixed. A hash that GetDirName refuses gives no layer at all.
std::shared_ptr<CLayer> CLayer::CreateFromHash(const CKRString& strBaseDir, const CKRString& rStrHash,
                                               std::uint64_t uSize)
{
    CKRString strDirName;
    if (KR_CALL_FAILED(CLayer::GetDirName(rStrHash, strDirName)))
        return nullptr;
    const krpath pathLayerDir = krpath(strBaseDir.View()) / krpath(strDirName.View());
    std::shared_ptr<CLayer> spLayer = Create(fs_path_text(pathLayerDir), false);
    spLayer->m_strHash = rStrHash;
    spLayer->m_uSize = uSize;
    return spLayer;
}

bool CLayer::GetDirName(const CKRString& rStrHash, CKRString& rStrDirName)
{
    // The hash names a folder next to other layers' folders, so it must be a plain hash.
    if (!IsValidContentHash(rStrHash.View()))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Refused layer hash '%s': not 64 lowercase hexadecimal characters",
               rStrHash.c_str());
        return false;
    }
    rStrDirName = rStrHash.substr(0, 32);
    return true;
}

bool CLayer::SetLayerDir(const CKRString& strLayerDir)
{
    m_strLayerDir = strLayerDir;
    return true;
}

bool CLayer::AddChunk(const std::shared_ptr<CChunk>& spChunk)
{
    if (KR_HANDED_IN_NULL(spChunk))
        return false;
    // A hash the map already holds is refused, so this call never adds a second chunk under it.
    const auto it = m_mapChunks.find(spChunk->GetHash());
    if (KR_IS_FALSE(it == m_mapChunks.end()))
        return false;
    m_mapChunks.emplace(spChunk->GetHash(), spChunk);
    m_vecChunks.push_back(spChunk);
    return true;
}

std::shared_ptr<CChunk> CLayer::AddChunkArchive(const CKRString& strArchiveFile)
{
    // The archive is extracted into this layer's folder. UpdateHashesAndSizes keeps an extracted
    // chunk that carries its hash and size as it stands, and hashes its files otherwise.
    std::shared_ptr<CChunk> spChunk = CChunk::ExtractArchive(strArchiveFile, m_strLayerDir);
    if (KR_IS_NULL(spChunk))
        return nullptr;
    if (KR_CALL_FAILED(spChunk->UpdateHashesAndSizes()))
        return nullptr;
    if (KR_CALL_FAILED(AddChunk(spChunk)))
        return nullptr;
    return spChunk;
}

std::shared_ptr<CChunk> CLayer::GetChunkByHash(const CKRString& strHash) const
{
    // Searches the ordered list rather than the map, so it also finds chunks the map does not
    // index, such as the second of two chunks with one hash.
    const auto it = std::find_if(m_vecChunks.begin(), m_vecChunks.end(),
                                 [&](const std::shared_ptr<CChunk>& spChunk) { return spChunk && spChunk->GetHash() == strHash; });
    return it == m_vecChunks.end() ? nullptr : *it;
}

bool CLayer::RemoveChunk(const std::shared_ptr<CChunk>& spChunk)
{
    if (KR_HANDED_IN_NULL(spChunk))
        return false;
    return RemoveChunk(spChunk->GetHash());
}

bool CLayer::RemoveChunk(const CKRString& strHash)
{
    // The map entry goes first. The list then loses the first chunk with that hash, and false
    // comes back if the list holds none.
    const auto map_it = m_mapChunks.find(strHash);
    if (KR_IS_FALSE(map_it != m_mapChunks.end()))
        return false;
    m_mapChunks.erase(map_it);
    const auto it = std::find_if(m_vecChunks.begin(), m_vecChunks.end(),
                                 [&](const std::shared_ptr<CChunk>& spChunk) { return spChunk && spChunk->GetHash() == strHash; });
    if (it == m_vecChunks.end())
        return false;
    m_vecChunks.erase(it);
    return true;
}

bool CLayer::RemoveAllChunks()
{
    m_mapChunks.clear();
    m_vecChunks.clear();
    return true;
}

bool CLayer::UninstallChunk(const std::shared_ptr<CChunk>& spChunk)
{
    if (KR_HANDED_IN_NULL(spChunk))
        return false;
    // The result is not checked, so a chunk that is not in this layer is still uninstalled.
    RemoveChunk(spChunk);
    if (spChunk->GetChunkDir().empty())
        spChunk->SetChunkDir(m_strLayerDir);
    return spChunk->Uninstall();
}

bool CLayer::UninstallChunk(const CKRString& strHash)
{
    std::shared_ptr<CChunk> spChunk = GetChunkByHash(strHash);
    if (KR_IS_NULL(spChunk))
        return false;
    return UninstallChunk(spChunk);
}
