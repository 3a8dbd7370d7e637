#include "krcommon/CFileReplacer.h"

#include "krcommon/CRandom.h"
#include "krcommon/LogChannels.h"
#include "krcommon/platform/Disk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// How often a temporary name is drawn again when the one drawn is taken.
constexpr int TEMP_NAME_ATTEMPTS = 16;
constexpr mode_t NEW_FILE_MODE = 0644;

bool EntryExists(const krpath& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Seeded once per thread from the system's entropy: processes and threads that write at the same
// second still draw different names.
std::int64_t DrawNumber()
{
    thread_local CRandom s_random = [] {
        CRandom random;
        random.Seed(std::random_device()());
        return random;
    }();
    return s_random.NextInt64();
}

krpath DrawTempPath(const krpath& pathFolder, const char* szFormat)
{
    krpath pathTemp;
    for (int nAttempt = 0; nAttempt < TEMP_NAME_ATTEMPTS; ++nAttempt)
    {
        const CKRString strName = CKRString::FormatString(szFormat, static_cast<long long>(DrawNumber()));
        pathTemp = pathFolder / krpath(strName.View());
        if (!EntryExists(pathTemp))
            break;
    }
    return pathTemp;
}

// The name is the format with a decimal number in place of its "%lld".
bool MatchesTempFormat(std::string_view svName, std::string_view svFormat)
{
    const std::size_t nMarker = svFormat.find("%lld");
    if (nMarker == std::string_view::npos)
        return false;
    const std::string_view svPrefix = svFormat.substr(0, nMarker);
    const std::string_view svSuffix = svFormat.substr(nMarker + 4);
    if (svName.size() <= svPrefix.size() + svSuffix.size() || !svName.starts_with(svPrefix) ||
        !svName.ends_with(svSuffix))
        return false;
    std::string_view svNumber = svName.substr(svPrefix.size(), svName.size() - svPrefix.size() - svSuffix.size());
    if (svNumber.starts_with('-'))
        svNumber.remove_prefix(1);
    return !svNumber.empty() && svNumber.find_first_not_of("0123456789") == std::string_view::npos;
}

krpath FolderOf(const krpath& path)
{
    krpath pathFolder = path.parent_path();
    return pathFolder.empty() ? krpath(".") : pathFolder;
}

// Makes the rename into the folder last; the file is in place either way, so a failure is only logged.
void SyncFolderOf(const krpath& path)
{
    const krpath pathFolder = FolderOf(path);
    IDisk& disk = GetDisk();
    const int nFd = disk.Open(pathFolder.c_str(), O_RDONLY | O_DIRECTORY, 0);
    const bool bSynced = nFd >= 0 && disk.Sync(nFd) == 0;
    const int nError = errno;
    if (nFd >= 0)
        disk.Close(nFd);
    if (!bSynced)
        KR_LOG(KRCOMMON, LVL_WARN, "Unable to sync folder '%s': %s", pathFolder.c_str(), std::strerror(nError));
}

// True when the name leads to the open file itself, not to a link or another file put there since.
bool NamesFile(const krpath& path, int nFd)
{
    struct stat statPath {};
    struct stat statFile {};
    return ::lstat(path.c_str(), &statPath) == 0 && ::fstat(nFd, &statFile) == 0 &&
           statPath.st_dev == statFile.st_dev && statPath.st_ino == statFile.st_ino;
}

enum LockResult
{
    LOCK_TAKEN,
    LOCK_LOST, // a remover had the file first and takes it away
    LOCK_FAILED,
};

// Locks a file just created. A remover may have opened it before the lock was taken: it then
// holds the lock itself, or has already removed the name.
LockResult LockNewFile(int nFd, const krpath& path)
{
    if (::flock(nFd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? LOCK_LOST : LOCK_FAILED;
    return NamesFile(path, nFd) ? LOCK_TAKEN : LOCK_LOST;
}

// The replacement keeps the mode of the file it replaces.
mode_t ModeFor(const krpath& pathTarget)
{
    struct stat status {};
    return ::stat(pathTarget.c_str(), &status) == 0 ? status.st_mode & 07777 : NEW_FILE_MODE;
}

// Gives the temporary file its mode and syncs it; the mode change needs no crash safety of its
// own, since no one sees the file before the rename.
bool SyncWithMode(int nFd, mode_t mode)
{
    struct stat status {};
    if (::fstat(nFd, &status) != 0)
        return false;
    if (!S_ISREG(status.st_mode))
    {
        errno = EINVAL;
        return false;
    }
    return ::fchmod(nFd, mode) == 0 && GetDisk().Sync(nFd) == 0;
}

} // namespace

CFileReplacer::CFileReplacer(const krpath& pathTarget, const char* szTempFormat)
    : m_pathTarget(pathTarget), m_strTempFormat(szTempFormat),
      m_pathTemp(DrawTempPath(FolderOf(pathTarget), szTempFormat))
{
}

CFileReplacer::~CFileReplacer()
{
    if (m_nFd >= 0)
        GetDisk().Close(m_nFd);
    // The lock is held while the replacer owns an uncommitted temporary.
    if (m_nLockFd < 0)
        return;
    if (EntryExists(m_pathTemp) && !fs_remove(m_pathTemp))
        KR_LOG(KRCOMMON, LVL_ERROR, "Unable to remove '%s': %s", m_pathTemp.c_str(), std::strerror(errno));
    // Only once the file is gone: a remover could have taken it before.
    ::close(m_nLockFd);
}

bool CFileReplacer::Create()
{
    // Another file would lose the descriptors of the first, and leave it behind.
    if (m_nLockFd >= 0 || m_bCommitted)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Unable to create another temporary file: '%s' was made already",
               m_pathTemp.c_str());
        return false;
    }
    IDisk& disk = GetDisk();
    for (int nAttempt = 0; nAttempt < TEMP_NAME_ATTEMPTS; ++nAttempt)
    {
        if (nAttempt > 0)
            m_pathTemp = DrawTempPath(FolderOf(m_pathTarget), m_strTempFormat.c_str());
        m_nFd = disk.Open(m_pathTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, NEW_FILE_MODE);
        if (m_nFd < 0)
        {
            KR_LOG(KRCOMMON, LVL_ERROR, "Unable to create '%s': %s", m_pathTemp.c_str(), std::strerror(errno));
            return false;
        }
        const LockResult eLock = LockNewFile(m_nFd, m_pathTemp);
        if (eLock == LOCK_TAKEN)
            m_nLockFd = ::fcntl(m_nFd, F_DUPFD_CLOEXEC, 0);
        if (eLock == LOCK_TAKEN && m_nLockFd >= 0)
            return true;
        const int nError = errno;
        // An unlocked file of ours goes at once, as no remover could tell it from a leftover; one
        // a remover has taken is the remover's to remove.
        if (eLock != LOCK_LOST && NamesFile(m_pathTemp, m_nFd) && !fs_remove(m_pathTemp))
            KR_LOG(KRCOMMON, LVL_ERROR, "Unable to remove '%s': %s", m_pathTemp.c_str(), std::strerror(errno));
        disk.Close(m_nFd);
        m_nFd = -1;
        if (eLock != LOCK_LOST)
        {
            KR_LOG(KRCOMMON, LVL_ERROR, "Unable to lock '%s': %s", m_pathTemp.c_str(), std::strerror(nError));
            return false;
        }
    }
    KR_LOG(KRCOMMON, LVL_ERROR, "Unable to create '%s': each file made was taken for a leftover", m_pathTemp.c_str());
    return false;
}

bool CFileReplacer::Write(std::string_view svContents)
{
    // A second text would go over the first from its start and keep the first's tail.
    if (m_bWritten)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Unable to write '%s' again: a replacer writes its temporary file once",
               m_pathTemp.c_str());
        return false;
    }
    if (m_nLockFd < 0 && !Create())
        return false;
    if (m_nFd < 0)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Unable to write '%s': its commit was tried already", m_pathTemp.c_str());
        return false;
    }
    m_bWritten = true;
    IDisk& disk = GetDisk();
    if (!svContents.empty() && disk.WriteAt(m_nFd, svContents.data(), svContents.size(), 0) < 0)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Unable to write '%s': %s", m_pathTemp.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool CFileReplacer::Commit()
{
    // Only a temporary file of the replacer's own making, not yet tried.
    if (m_nFd < 0)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Unable to commit '%s': no temporary file of this replacer is open",
               m_pathTemp.c_str());
        return false;
    }
    IDisk& disk = GetDisk();
    bool bSynced = SyncWithMode(m_nFd, ModeFor(m_pathTarget));
    const int nError = errno;
    if (disk.Close(m_nFd) != 0 && bSynced)
        bSynced = false;
    else if (!bSynced)
        errno = nError;
    m_nFd = -1;
    if (!bSynced)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Unable to sync '%s': %s", m_pathTemp.c_str(), std::strerror(errno));
        return false;
    }
    if (!fs_rename(m_pathTemp, m_pathTarget))
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Unable to rename '%s' to '%s': %s", m_pathTemp.c_str(), m_pathTarget.c_str(),
               std::strerror(errno));
        return false;
    }
    m_bCommitted = true;
    // The name is the target's now: no remover looks at it.
    ::close(std::exchange(m_nLockFd, -1));
    SyncFolderOf(m_pathTarget);
    return true;
}

void CFileReplacer::RemoveStaleTemporaries(const krpath& pathFolder, const char* szTempFormat)
{
    std::error_code ec;
    for (bfs::directory_iterator it(pathFolder, ec); !ec && it != bfs::directory_iterator(); it.increment(ec))
    {
        const krpath& pathEntry = it->path();
        // A temporary is a regular file: a link of the name is none of ours, nor followed.
        std::error_code ecType;
        if (!MatchesTempFormat(pathEntry.filename().native(), szTempFormat) ||
            !bfs::is_regular_file(it->symlink_status(ecType)))
            continue;
        // A replacer at work holds its file's flock; a crashed one's went with its process. The
        // lock is held over the removal, so a replacer that created the file just now sees it go.
        const int nFd = OpenRegularFileToRead(pathEntry.c_str());
        if (nFd < 0)
        {
            // Gone meanwhile, or no longer a regular file: nothing to remove.
            if (errno != ENOENT && errno != EINVAL)
                KR_LOG(KRCOMMON, LVL_ERROR, "Unable to open '%s': %s", pathEntry.c_str(), std::strerror(errno));
            continue;
        }
        if (::flock(nFd, LOCK_EX | LOCK_NB) == 0 && NamesFile(pathEntry, nFd))
        {
            if (fs_remove(pathEntry))
                KR_LOG(KRCOMMON, LVL_INFO, "Removed stale temporary file '%s'", pathEntry.c_str());
            else
                KR_LOG(KRCOMMON, LVL_ERROR, "Unable to remove '%s': %s", pathEntry.c_str(), std::strerror(errno));
        }
        ::close(nFd);
    }
}
