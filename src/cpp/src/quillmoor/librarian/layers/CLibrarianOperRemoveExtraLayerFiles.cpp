#include "quillmoor/librarian/layers/CLibrarianOperRemoveExtraLayerFiles.h"

#include "krcommon/CFolderDescriptor.h"
#include "krcommon/SaturatingAdd.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/services/ContentPaths.h"
#include "quillmoor/model/CChangeProgress.h"

#include <string>
#include <string_view>
#include <system_error>

namespace {

// The entry itself exists, a symbolic link included (dangling or not): removal takes the link.
bool EntryExists(const krpath& path)
{
    std::error_code ec;
    const bfs::file_status status = bfs::symlink_status(path, ec);
    return !ec && status.type() != bfs::file_type::not_found;
}

// Removes the entry through its own folder, held without passing a symbolic link that would lead
// outside the layer folder; false when it is still there.
bool RemoveExtraFile(const krpath& pathLayerDir, const CKRString& rStrPath)
{
    CFolderDescriptor parent;
    std::string_view strName;
    const CFolderDescriptor::Walk eWalk = parent.OpenParentOf(pathLayerDir.native(), rStrPath.View(), strName);
    if (eWalk == CFolderDescriptor::WALK_LINK || eWalk == CFolderDescriptor::WALK_REFUSED)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Refused to remove '%s': a folder on its way is a symbolic link",
               rStrPath.c_str());
        return false;
    }
    const bool bRemoved = eWalk == CFolderDescriptor::WALK_HELD && parent.Remove(std::string(strName).c_str()) == 0;
    if (KR_CALL_FAILED_NAMED(bRemoved, "fs_remove(pathExtraFile)"))
        return false;
    return true;
}

} // namespace

CLibrarianOperRemoveExtraLayerFiles::CLibrarianOperRemoveExtraLayerFiles(CChangeProgress* pProgress,
                                                                         const std::shared_ptr<CLayerDiff>& spLayerDiff)
    : m_pProgress(pProgress), m_spLayerDiff(spLayerDiff)
{
    if (spLayerDiff && spLayerDiff->GetLayer())
        m_strLayerDir = spLayerDiff->GetLayer()->GetLayerDir();
}

bool CLibrarianOperRemoveExtraLayerFiles::Perform()
{
    if (KR_IS_NULL(m_spLayerDiff))
        return false;
    if (KR_IS_NULL(m_pProgress))
        return false;
    if (KR_IS_NULL_NAMED(m_spLayerDiff->GetLayer(), "spLayer"))
        return false;
    const krpath pathLayerDir(m_strLayerDir.View());
    // The folder's own entry too: through a link every extra file would be one of its target's.
    if (!IsUsableManagedFolder(pathLayerDir))
        return false;
    for (const CLayerDiff::CFileInfo& rExtraFile : m_spLayerDiff->GetExtraFiles())
    {
        const krpath pathExtraFile = pathLayerDir / krpath(rExtraFile.m_strPath.View());
        if (EntryExists(pathExtraFile) && !RemoveExtraFile(pathLayerDir, rExtraFile.m_strPath))
            KR_LOG(QUILLMOOR, LVL_WARN, "Failed to delete extra file: %s", pathExtraFile.c_str());
        // Counted whatever became of the file, so the progress reaches the cost it was shown.
        SaturatingAddTo(m_pProgress->m_uBytesUninstalled, rExtraFile.m_uSize);
    }
    MarkFinished();
    return true;
}
