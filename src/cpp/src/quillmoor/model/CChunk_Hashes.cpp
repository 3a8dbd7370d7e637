#include "quillmoor/model/CChunk.h"

#include "krcommon/CSHA256Hasher.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CValidationReport.h"

#include <algorithm>

bool CChunk::ComputeHashesAndSizes(const krpath& pathBaseDir, std::vector<CFile>& vecFiles)
{
    for (CFile& rFile : vecFiles)
    {
        const krpath pathFilename = pathBaseDir / krpath(rFile.m_strPath.View());
        if (!fs_exists(pathFilename))
        {
            rFile.m_bInvalid = true;
            continue;
        }
        if (KR_IS_FALSE(!fs_is_directory(pathFilename)))
        {
            rFile.m_bInvalid = true;
            continue;
        }
        rFile.m_uSize = fs_file_size(pathFilename);
        const CKRString strFilename = fs_path_text(pathFilename);
        if (KR_CALL_FAILED(CSHA256Hasher::HashFile(strFilename, rFile.m_strHash)))
            return false;
    }
    return true;
}

bool CChunk::ComputeHash(const krpath& pathBaseDir, std::vector<CFile>& vecFiles, CKRString& rStrHash)
{
    std::stable_sort(vecFiles.begin(), vecFiles.end(),
                     [](const CFile& rLeft, const CFile& rRight) { return rLeft.m_strPath < rRight.m_strPath; });
    if (KR_CALL_FAILED(ComputeHashesAndSizes(pathBaseDir, vecFiles)))
        return false;

    std::vector<PathHash> vecPathHashes;
    vecPathHashes.reserve(vecFiles.size());
    for (const CFile& rFile : vecFiles)
        vecPathHashes.emplace_back(rFile.m_strPath, rFile.m_strHash);
    return HashOfFiles(std::move(vecPathHashes), rStrHash);
}

bool CChunk::HashOfFiles(std::vector<PathHash> vecFiles, CKRString& rStrHash)
{
    std::stable_sort(vecFiles.begin(), vecFiles.end(),
                     [](const PathHash& rLeft, const PathHash& rRight) { return rLeft.first < rRight.first; });
    CSHA256Hasher hasher;
    if (KR_CALL_FAILED(hasher.StartHashing()))
        return false;
    for (const PathHash& rFile : vecFiles)
    {
        if (KR_CALL_FAILED(hasher.ConsumeRawUTF8String(rFile.first)))
            return false;
    }
    for (const PathHash& rFile : vecFiles)
    {
        if (KR_CALL_FAILED(hasher.ConsumeRawUTF8String(rFile.second)))
            return false;
    }
    if (KR_CALL_FAILED(hasher.FinishHashing()))
        return false;
    rStrHash = hasher.GetHash();
    return true;
}

bool CChunk::UpdateHashesAndSizes()
{
    // A chunk that carries its hash and size (one just extracted) is taken as it stands.
    if (!m_strHash.empty() && m_uChunkSize > 0)
        return true;
    m_strHash.clear();
    m_uChunkSize = 0;
    // ComputeHash reads each file's hash and size as it goes: every file is read once.
    if (KR_CALL_FAILED(ComputeHash(m_strChunkDir, m_vecFiles, m_strHash)))
        return false;
    return true;
}

bool CChunk::ValidateHashes(CValidationReport& rOutput, CKRString* pStrComputedHash) const
{
    if (KR_IS_FALSE(!m_strChunkDir.empty()))
        return false;
    std::vector<CFile> vecFiles;
    vecFiles.reserve(m_vecFiles.size());
    for (const CFile& rFile : m_vecFiles)
        vecFiles.emplace_back(rFile.m_strPath, CKRString(), 0);

    if (KR_CALL_FAILED(ComputeHashesAndSizes(m_strChunkDir, vecFiles)))
        return false;
    for (std::size_t nIndex = 0; nIndex < vecFiles.size(); ++nIndex)
    {
        const CFile& rComputed = vecFiles[nIndex];
        const CFile& rStored = m_vecFiles[nIndex];
        if (rComputed.m_bInvalid)
            rOutput.AddLine(CKRString::FormatString("File is invalid: %s", rComputed.m_strPath.c_str()));
        else if (rComputed.m_strHash != rStored.m_strHash)
            rOutput.AddLine(CKRString::FormatString("File hashes do not match: (%s, %s) (%s, %s)",
                                                    rComputed.m_strPath.c_str(), rStored.m_strPath.c_str(),
                                                    rStored.m_strHash.c_str(), rComputed.m_strHash.c_str()));
    }
    if (!pStrComputedHash)
        return true;
    if (KR_CALL_FAILED(ComputeHash(m_strChunkDir, vecFiles, *pStrComputedHash)))
        return false;
    return true;
}
