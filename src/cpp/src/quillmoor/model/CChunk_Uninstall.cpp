#include "quillmoor/model/CChunk.h"

#include "krcommon/CFolderDescriptor.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/ContentPaths.h"

#include <string>
#include <sys/stat.h>

namespace {

// The folders the file's own path names, innermost first, as long as they are real folders left
// empty; the chunk folder itself stays.
void RemoveEmptyChunkFolders(const krpath& pathChunkDir, std::string_view strFilePath)
{
    for (std::size_t nEnd = strFilePath.rfind('/'); nEnd != std::string_view::npos && nEnd > 0;
         nEnd = strFilePath.rfind('/', nEnd - 1))
    {
        const std::string_view strFolder = strFilePath.substr(0, nEnd);
        CFolderDescriptor parent;
        std::string_view strName;
        if (parent.OpenParentOf(pathChunkDir.native(), strFolder, strName) != CFolderDescriptor::WALK_HELD)
            return;
        const std::string strFolderName(strName);
        // A folder that still holds something stays, without a word.
        if (!parent.IsEmptyFolder(strFolderName.c_str()))
            return;
        if (parent.Remove(strFolderName.c_str()) != 0)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Unable to remove an empty directory while uninstalling a chunk: %s",
                   JoinedPathText(pathChunkDir, strFolder).c_str());
            return;
        }
    }
}

// Removes the file through its own folder, held without passing a link below the chunk folder.
void RemoveChunkFile(const krpath& pathChunkDir, const CKRString& strPath)
{
    CFolderDescriptor parent;
    std::string_view strName;
    const CFolderDescriptor::Walk eWalk = parent.OpenParentOf(pathChunkDir.native(), strPath.View(), strName);
    if (eWalk == CFolderDescriptor::WALK_LINK || eWalk == CFolderDescriptor::WALK_REFUSED)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Refused to remove '%s': a folder on its way is a symbolic link", strPath.c_str());
        return;
    }
    const std::string strLeaf(strName);
    // As a path would be looked at: a link in the file's place counts as what it leads to.
    struct stat status {};
    if (eWalk != CFolderDescriptor::WALK_HELD || parent.StatEntry(strLeaf.c_str(), status, true) != 0)
        KR_LOG(QUILLMOOR, LVL_WARN, "Attempting to uninstall a missing chunk file: %s",
               (pathChunkDir / krpath(strPath.View())).c_str());
    else if (parent.Remove(strLeaf.c_str()) != 0)
        KR_LOG(QUILLMOOR, LVL_WARN, "Unable to remove a file while uninstalling a chunk: %s", strPath.c_str());
    RemoveEmptyChunkFolders(pathChunkDir, strPath.View());
}

} // namespace

bool CChunk::Uninstall()
{
    if (m_strChunkDir.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unable to uninstall chunk %s.  No chunk dir specified.", m_strHash.c_str());
        return false;
    }
    const krpath pathChunkDir(m_strChunkDir.View());
    for (const CFile& rFile : m_vecFiles)
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Removing file %s", rFile.m_strPath.c_str());
        RemoveChunkFile(pathChunkDir, rFile.m_strPath);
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
