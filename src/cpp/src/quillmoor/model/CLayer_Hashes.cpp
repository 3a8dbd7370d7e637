/*
 * Derives layer hashes and sizes from chunks and checks them against the disk.
 * UpdateHashesAndSizes rehashes each chunk before UpdateHashFromChunks rebuilds size, map and
 * layer hash. ValidateHashes recomputes every chunk from its files without changing the layer.
 */
#include "quillmoor/model/CLayer.h"

#include "krcommon/CSHA256Hasher.h"
#include "krcommon/SaturatingAdd.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CValidationReport.h"

#include <algorithm>
#include <numeric>

bool CLayer::ComputeHash(std::vector<CKRString>& vecChunkHashes, CKRString& rStrLayerHash)
{
    // Sorts the caller's vector in place, so chunk order never changes the layer hash: hashes b
    // then a give the same result as a then b. Each text is fed in turn, and no separator is added
    // here.
    std::sort(vecChunkHashes.begin(), vecChunkHashes.end());
    CSHA256Hasher hasher;
    if (KR_CALL_FAILED(hasher.StartHashing()))
        return false;
    for (auto itHash = vecChunkHashes.begin(); itHash != vecChunkHashes.end(); ++itHash)
    {
        if (KR_CALL_FAILED(hasher.ConsumeRawUTF8String(*itHash)))
            return false;
    }
    if (KR_CALL_FAILED(hasher.FinishHashing()))
        return false;
    rStrLayerHash = hasher.GetHash();
    return true;
}

bool CLayer::UpdateHashesAndSizes()
{
    if (KR_IS_FALSE(!m_vecChunks.empty()))
        return false;
    // Hash, size and map are cleared before any chunk is touched, so a failure below leaves the
    // layer without a hash.
    m_mapChunks.clear();
    m_strHash.clear();
    m_uSize = 0;
    for (const std::shared_ptr<CChunk>& spChunk : m_vecChunks)
    {
        if (KR_IS_NULL(spChunk))
            return false;
        if (KR_CALL_FAILED(spChunk->UpdateHashesAndSizes()))
            return false;
    }
    return UpdateHashFromChunks();
}

bool CLayer::UpdateHashFromChunks()
{
    m_mapChunks.clear();
    m_strHash.clear();
    if (KR_IS_FALSE(std::none_of(m_vecChunks.begin(), m_vecChunks.end(), [](const auto& sp) { return !sp; })))
        return false;
    // Example: chunks of 10 and 20 bytes give 30, added through SaturatingAdd. Null chunks were
    // refused above, so each sp can be dereferenced.
    m_uSize = std::accumulate(m_vecChunks.begin(), m_vecChunks.end(), std::uint64_t{0},
                              [](std::uint64_t uSum, const auto& sp) { return SaturatingAdd(uSum, sp->GetSize()); });
    std::vector<CKRString> vecChunkHashes;
    vecChunkHashes.reserve(m_vecChunks.size());
    for (const std::shared_ptr<CChunk>& spChunk : m_vecChunks)
    {
        vecChunkHashes.push_back(spChunk->GetHash());
        m_mapChunks.emplace(spChunk->GetHash(), spChunk); // a repeated hash keeps the first chunk
    }
    return ComputeHash(vecChunkHashes, m_strHash);
}

bool CLayer::ValidateHashes(CValidationReport& rOutput) const
{
    const std::size_t nLinesBefore = rOutput.GetLines().size();
    std::vector<CKRString> vecChunkHashes;
    for (const std::shared_ptr<CChunk>& spChunk : m_vecChunks)
    {
        if (KR_IS_NULL(spChunk))
            return false;
        CKRString strHashResult;
        // Each chunk adds its own mismatch lines and returns the hash recomputed from its files,
        // so the layer hash below comes from disk, not from the stored chunk hashes.
        if (KR_CALL_FAILED(spChunk->ValidateHashes(rOutput, &strHashResult)))
            return false;
        vecChunkHashes.push_back(strHashResult);
    }
    CKRString strLayerHash;
    if (KR_CALL_FAILED(ComputeHash(vecChunkHashes, strLayerHash)))
        return false;
    // Comparing against the count taken on entry tells whether any chunk added a line, even when
    // the report already held lines. Mismatches only reach the report, and the result stays true.
    if (rOutput.GetLines().size() > nLinesBefore)
        rOutput.AddLine(CKRString::FormatString("Layer '%s' does not validate. Some chunks invalid.", m_strHash.c_str()));
    if (strLayerHash != m_strHash)
        rOutput.AddLine(CKRString::FormatString("Layer '%s' does not validate. Hashes don't match. %s != %s",
                                                m_strHash.c_str(), m_strHash.c_str(), strLayerHash.c_str()));
    return true;
}
