#include "quillmoor/librarian/plans/CLibrarianChangePlan_AddSavePlayable.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/ContentPaths.h"

#include <system_error>

// A save folder comes from whoever sent the request; the librarian moves and deletes it with its
// own rights. So it must be one of the folders game sessions write saves into, and nothing in it
// may lead elsewhere: a link would make the layer read, and later serve, files from outside it.

namespace {

bool HasDotParts(const krpath& path)
{
    for (const krpath& rPart : path)
    {
        if (rPart == "." || rPart == "..")
            return true;
    }
    return false;
}

// The folder the product folder's parent keeps its save folders in; empty without a product folder.
krpath TempSaveLayersDirOf(const CKRString& rStrProductDir)
{
    krpath pathProductDir(rStrProductDir.View());
    if (!pathProductDir.has_filename())
        pathProductDir = pathProductDir.parent_path();
    if (pathProductDir.empty() || !pathProductDir.has_parent_path())
        return krpath();
    return pathProductDir.parent_path() / CLibrarianChangePlan_AddSavePlayable::SZ_TEMP_SAVE_LAYERS_DIR;
}

// Finds the first entry below the folder that is neither a regular file nor a real folder; false
// when the folder cannot be listed whole.
bool FindForeignEntry(const krpath& pathDir, krpath& rPathForeign)
{
    std::error_code ec;
    // Links to folders are not followed, so every entry is seen as what it is.
    bfs::recursive_directory_iterator itEntry(pathDir, bfs::directory_options::none, ec);
    for (; !ec && itEntry != bfs::recursive_directory_iterator(); itEntry.increment(ec))
    {
        const bfs::file_type eType = itEntry->symlink_status(ec).type();
        if (!ec && eType != bfs::file_type::regular && eType != bfs::file_type::directory)
        {
            rPathForeign = itEntry->path();
            return true;
        }
    }
    return !ec;
}

} // namespace

bool CLibrarianChangePlan_AddSavePlayable::IsUsableSaveLayerDir(const CKRString& rStrSaveLayerDir,
                                                                const CKRString& rStrProductDir)
{
    const krpath pathSaveLayerDir(rStrSaveLayerDir.View());
    const krpath pathTempSaveLayersDir = TempSaveLayersDirOf(rStrProductDir);
    // Compared as the folders they are, so the product folder may lie behind a link; the
    // save-layers folder itself may not, nor may the path climb around with "." or "..".
    const bool bInTempSaveLayersDir =
        pathSaveLayerDir.is_absolute() && !HasDotParts(pathSaveLayerDir) && pathSaveLayerDir.has_filename() &&
        !pathTempSaveLayersDir.empty() && IsRealFolder(pathTempSaveLayersDir) &&
        pathSaveLayerDir.parent_path().filename() == SZ_TEMP_SAVE_LAYERS_DIR &&
        fs_equivalent(pathSaveLayerDir.parent_path(), pathTempSaveLayersDir);
    if (!bInTempSaveLayersDir)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Save layer directory '%s' is not a folder directly inside '%s'",
               rStrSaveLayerDir.c_str(), pathTempSaveLayersDir.c_str());
        return false;
    }
    if (!IsRealFolder(pathSaveLayerDir))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Save layer directory '%s' is not a real folder", rStrSaveLayerDir.c_str());
        return false;
    }
    krpath pathForeign;
    if (!FindForeignEntry(pathSaveLayerDir, pathForeign))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Save layer directory '%s' could not be listed", rStrSaveLayerDir.c_str());
        return false;
    }
    if (!pathForeign.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Save layer directory '%s' holds '%s', which is neither a regular file nor a folder",
               rStrSaveLayerDir.c_str(), pathForeign.c_str());
        return false;
    }
    return true;
}
