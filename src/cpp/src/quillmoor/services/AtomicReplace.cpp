/*
 * Replaces a file so that a crash leaves either the old or the new content. The temporary file's
 * data is fsynced, then renamed over the target, then the target's folder is fsynced so that the
 * rename itself persists. DrawTempFilePath picks the temporary name beforehand, and
 * ReplaceFileAtomically runs once that file holds all its data.
 */
#include "quillmoor/services/AtomicReplace.h"

#include "krcommon/CRandom.h"
#include "quillmoor/QuillmoorLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool SyncPath(const krpath& path, int nFlags)
{
    // O_CLOEXEC keeps the descriptor out of any process started while it is open.
    const int fd = ::open(path.c_str(), nFlags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool bSynced = ::fsync(fd) == 0;
    // errno is kept across close, so the caller's strerror reports the open or fsync error and not
    // one from close.
    const int nError = errno;
    ::close(fd);
    errno = nError;
    return bSynced;
}

} // namespace

bool SyncFileToDisk(const krpath& pathFile)
{
    if (SyncPath(pathFile, O_RDONLY))
        return true;
    KR_LOG(QUILLMOOR, 1, "Unable to sync '%s': %s", pathFile.c_str(), std::strerror(errno));
    return false;
}

void SyncFolderOf(const krpath& path)
{
    // The rename itself lasts once the folder is synced; the file is in place either way.
    krpath pathFolder = path.parent_path();
    // A bare file name has an empty parent, which stands for the current folder.
    if (pathFolder.empty())
        pathFolder = ".";
    if (!SyncPath(pathFolder, O_RDONLY | O_DIRECTORY))
        KR_LOG(QUILLMOOR, 4, "Unable to sync folder '%s': %s", pathFolder.c_str(), std::strerror(errno));
}

bool ReplaceFileAtomically(const krpath& pathTemp, const krpath& pathTarget)
{
    if (!SyncFileToDisk(pathTemp))
        return false;
    // The temporary file is synced before the rename, so the rename never puts a file in place
    // whose data may still be only in memory.
    if (std::rename(pathTemp.c_str(), pathTarget.c_str()) != 0)
    {
        KR_LOG(QUILLMOOR, 1, "Unable to rename '%s' to '%s': %s", pathTemp.c_str(), pathTarget.c_str(),
               std::strerror(errno));
        return false;
    }
    SyncFolderOf(pathTarget);
    return true;
}

krpath DrawTempFilePath(const krpath& pathFolder, const char* szFormat)
{
    CRandom random;
    // The generator is seeded with whole seconds, so calls within the same second draw the same
    // sequence of names; a name that is taken is skipped by drawing again.
    random.Seed(static_cast<std::uint32_t>(std::time(nullptr)));
    krpath pathTempFile;
    for (int nAttempt = 0; nAttempt < TEMP_NAME_ATTEMPTS; ++nAttempt)
    {
        const CKRString strName = CKRString::FormatString(szFormat, static_cast<long long>(random.NextInt64()));
        pathTempFile = pathFolder / krpath(strName.View());
        if (!fs_exists(pathTempFile))
            break;
    }
    return pathTempFile;
}
