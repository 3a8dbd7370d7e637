/*
 * Picks and checks the per-user lock folder. GetLockFolder uses the override when one is set, else
 * chooses between the runtime and temporary bases. PrepareLockFolder then creates the folder and
 * refuses it unless it passes the ownership and mode checks.
 */
#include "quillmoor/platform/LockFolder.h"

#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

krpath g_pathFolderOverride;

bool IsFolderOwnedBy(const krpath& path, uid_t nUserId, struct stat& rStatus)
{
    // lstat does not follow links, so a link to a folder fails S_ISDIR.
    return ::lstat(path.c_str(), &rStatus) == 0 && S_ISDIR(rStatus.st_mode) && rStatus.st_uid == nUserId;
}

} // namespace

krpath ChooseLockFolder(const krpath& pathRuntimeBase, const krpath& pathTemporaryBase, uid_t nUserId)
{
    struct stat status {};
    // For user id 1000 this gives "/run/user/1000/quillmoor-locks" when that base is a folder
    // owned by 1000, else "/tmp/quillmoor-locks-1000".
    if (IsFolderOwnedBy(pathRuntimeBase, nUserId, status))
        return pathRuntimeBase / "quillmoor-locks";
    return pathTemporaryBase / ("quillmoor-locks-" + std::to_string(nUserId));
}

bool PrepareLockFolder(const krpath& pathFolder, uid_t nUserId)
{
    // A folder that already exists is accepted here and judged by the check below.
    if (GetDisk().MakeDir(pathFolder.c_str(), 0700) != 0 && errno != EEXIST)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to create the lock folder '%s'.", pathFolder.c_str());
        return false;
    }
    // In a shared folder such as /tmp someone else may have made it first.
    struct stat status {};
    // A mode of 0755 gives 0755 & 0077 = 055, which is nonzero, so the folder is refused.
    if (!IsFolderOwnedBy(pathFolder, nUserId, status) || (status.st_mode & 0077) != 0)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "The lock folder '%s' is not a private folder of this user.", pathFolder.c_str());
        return false;
    }
    return true;
}

bool GetLockFolder(krpath& rPathFolder)
{
    const uid_t nUserId = ::getuid();
    const krpath pathFolder =
        g_pathFolderOverride.empty()
            ? ChooseLockFolder("/run/user/" + std::to_string(nUserId), "/tmp", nUserId)
            : g_pathFolderOverride;
    if (!PrepareLockFolder(pathFolder, nUserId))
        return false;
    rPathFolder = pathFolder;
    return true;
}

void OverrideLockFolder(const krpath& pathFolder)
{
    g_pathFolderOverride = pathFolder;
}
