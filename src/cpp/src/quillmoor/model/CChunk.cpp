/*
 * Builds and edits a chunk's file list, and stores each path only after MakeRelativeContentPath
 * accepts it and gives its relative form. Adding an undescribed file, removing one or cutting the
 * list clears the chunk hash and size, marking them not computed. The setters accept a hash, size
 * or archive size only while none is set.
 */
#include "quillmoor/model/CChunk.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/ContentPaths.h"

#include <algorithm>

std::shared_ptr<CChunk> CChunk::Create()
{
    // The constructor is private and std::make_shared cannot reach it, so the object is built with
    // new inside a member.
    return std::shared_ptr<CChunk>(new CChunk());
}

std::shared_ptr<CChunk> CChunk::Create(const CKRString& strChunkDir)
{
    std::shared_ptr<CChunk> spChunk = Create();
    spChunk->m_strChunkDir = strChunkDir;
    return spChunk;
}

std::shared_ptr<CChunk> CChunk::Create(const CKRString& strChunkDir, const std::vector<CKRString>& vecRelativePaths)
{
    std::shared_ptr<CChunk> spChunk = Create(strChunkDir);
    if (KR_CREATION_FAILED(spChunk))
        return nullptr;
    for (auto itPath = vecRelativePaths.begin(); itPath != vecRelativePaths.end(); ++itPath)
    {
        // The first refused path discards the partly filled chunk.
        if (KR_CALL_FAILED(spChunk->AddFile(*itPath)))
            return nullptr;
    }
    return spChunk;
}

bool CChunk::AddCheckedFile(const CKRString& strPath, CKRString strHash, std::uint64_t uSize)
{
    CKRString strRelativePath;
    if (!MakeRelativeContentPath(strPath.View(), strRelativePath))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Refused file path '%s': it must stay inside the chunk folder", strPath.c_str());
        return false;
    }
    // Stores the converted relative form, not the text the caller passed.
    m_vecFiles.emplace_back(std::move(strRelativePath), std::move(strHash), uSize);
    return true;
}

bool CChunk::AddFile(const CKRString& strPath)
{
    if (!AddCheckedFile(strPath, CKRString(), 0))
        return false;
    m_strHash.clear();
    m_uChunkSize = 0;
    return true;
}

bool CChunk::AddFile(const CKRString& strPath, CKRString strHash, std::uint64_t uSize)
{
    return AddCheckedFile(strPath, std::move(strHash), uSize);
}

bool CChunk::RemoveFile(const CKRString& strPath)
{
    const auto itFile = std::find_if(m_vecFiles.begin(), m_vecFiles.end(),
                                     [&](const CFile& rFile) { return rFile.m_strPath == strPath; });
    if (itFile == m_vecFiles.end())
        return false;
    m_vecFiles.erase(itFile);
    m_strHash.clear();
    m_uChunkSize = 0;
    return true;
}

void CChunk::KeepFirstFiles(std::size_t nCount)
{
    // Keeping at least as many files as exist changes nothing and keeps the hash and size.
    if (nCount >= m_vecFiles.size())
        return;
    m_vecFiles.resize(nCount);
    m_strHash.clear();
    m_uChunkSize = 0;
}

bool CChunk::SetHash(const CKRString& strHash)
{
    if (!m_strHash.empty())
        return false;
    m_strHash = strHash;
    return true;
}

bool CChunk::SetSize(std::uint64_t uSize)
{
    // Zero counts as unset, so SetSize(0) succeeds and leaves the size still settable.
    if (KR_IS_FALSE(m_uChunkSize == 0))
        return false;
    m_uChunkSize = uSize;
    return true;
}

bool CChunk::SetArchiveSize(std::uint64_t uSize)
{
    if (KR_IS_FALSE(m_nArchiveSize == 0))
        return false;
    m_nArchiveSize = uSize;
    return true;
}

bool CChunk::AddAddress(const CKRString& strAddress)
{
    // Duplicates are not checked, and this always succeeds.
    m_vecAddresses.push_back(strAddress);
    return true;
}
