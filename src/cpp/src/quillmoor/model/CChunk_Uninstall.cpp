#include "quillmoor/model/CChunk.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/ContentPaths.h"

#include <algorithm>

bool CChunk::GetRemovablePath(const CFile& rFile, krpath& rPathFull) const
{
    const krpath pathChunkDir(m_strChunkDir.View());
    if (HasLinkBelow(pathChunkDir, rFile.m_strPath.View()))
    {
        KR_LOG(QUILLMOOR, 1, "Refused to remove '%s': a folder on its way is a symbolic link", rFile.m_strPath.c_str());
        return false;
    }
    rPathFull = pathChunkDir / krpath(rFile.m_strPath.View());
    return true;
}

void CChunk::RemoveEmptyParents(const CFile& rFile) const
{
    const krpath pathChunkDir(m_strChunkDir.View());
    krpath pathParentDir = (pathChunkDir / krpath(rFile.m_strPath.View())).parent_path();
    // Only the folders named by the file's own path lie between it and the chunk folder.
    for (auto nLevels = std::count(rFile.m_strPath.begin(), rFile.m_strPath.end(), '/'); nLevels > 0; --nLevels)
    {
        if (!fs_is_directory(pathParentDir) || fs_equivalent(pathParentDir, pathChunkDir) ||
            !fs_is_empty(pathParentDir))
            return;
        if (KR_CALL_FAILED(fs_remove(pathParentDir)))
        {
            KR_LOG(QUILLMOOR, 1, "Unable to remove an empty directory while uninstalling a chunk: %s",
                   pathParentDir.c_str());
            return;
        }
        pathParentDir = pathParentDir.parent_path();
    }
}

bool CChunk::Uninstall()
{
    if (m_strChunkDir.empty())
    {
        KR_LOG(QUILLMOOR, 1, "Unable to uninstall chunk %s.  No chunk dir specified.", m_strHash.c_str());
        return false;
    }
    for (const CFile& rFile : m_vecFiles)
    {
        KR_LOG(QUILLMOOR, 7, "Removing file %s", rFile.m_strPath.c_str());
        krpath pathFull;
        if (!GetRemovablePath(rFile, pathFull))
            continue;
        if (!fs_exists(pathFull))
            KR_LOG(QUILLMOOR, 4, "Attempting to uninstall a missing chunk file: %s", pathFull.c_str());
        else if (!fs_remove(pathFull))
            KR_LOG(QUILLMOOR, 4, "Unable to remove a file while uninstalling a chunk: %s", rFile.m_strPath.c_str());
        RemoveEmptyParents(rFile);
    }
    return true;
}

bool CChunk::DeleteArchive()
{
    if (m_strArchiveFile.empty())
        return false;
    const krpath pathArchiveFile(m_strArchiveFile.View());
    if (KR_CALL_FAILED(fs_exists(pathArchiveFile)))
        return false;
    if (KR_CALL_FAILED(fs_remove(pathArchiveFile)))
        return false;
    return true;
}
