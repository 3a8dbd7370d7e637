/*
 * Implements the disk seam. GetDisk returns the installed double, or else a CRealDisk built on
 * first use, whose calls wrap the system calls with O_CLOEXEC and retries on EINTR. The base
 * class's At calls join the folder path and the name, then fall back to the path-based calls.
 * SetDisk swaps the double in with one atomic exchange.
 */
#include "krcommon/platform/Disk.h"
#include "krcommon/platform/RetryOnEintr.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

CRealDisk& RealDisk()
{
    // As a function-local static, it is constructed on the first GetDisk or SetDisk call.
    static CRealDisk s_disk;
    return s_disk;
}

// Null stands for the real disk, so nothing has to be installed before the first use.
std::atomic<IDisk*> s_pDisk{nullptr};

} // namespace

namespace {

std::string JoinedPath(const char* szDirPath, const char* szName)
{
    std::string strPath(szDirPath);
    // A separator is added only when missing: ("dir", "f") and ("dir/", "f") both give "dir/f",
    // and an empty folder path gives the bare name.
    if (!strPath.empty() && strPath.back() != '/')
        strPath += '/';
    strPath += szName;
    return strPath;
}

} // namespace

int IDisk::OpenAt(int /*nDirFd*/, const char* szDirPath, const char* szName, int nFlags, mode_t mode)
{
    return Open(JoinedPath(szDirPath, szName).c_str(), nFlags, mode);
}

int IDisk::RemoveAt(int /*nDirFd*/, const char* szDirPath, const char* szName)
{
    return Remove(JoinedPath(szDirPath, szName).c_str());
}

int IDisk::MakeDirAt(int /*nDirFd*/, const char* szDirPath, const char* szName, mode_t mode)
{
    return MakeDir(JoinedPath(szDirPath, szName).c_str(), mode);
}

int CRealDisk::Open(const char* szPath, int nFlags, mode_t mode)
{
    return RetryOnEintr([&] { return ::open(szPath, nFlags | O_CLOEXEC, mode); });
}

int CRealDisk::OpenAt(int nDirFd, const char* /*szDirPath*/, const char* szName, int nFlags, mode_t mode)
{
    return RetryOnEintr([&] { return ::openat(nDirFd, szName, nFlags | O_CLOEXEC, mode); });
}

ssize_t CRealDisk::WriteAt(int nFd, const void* pvData, std::size_t uiCount, off_t offset)
{
    const char* pData = static_cast<const char*>(pvData);
    std::size_t uiDone = 0;
    // pwrite may write less than asked, so each pass resumes at the advanced offset until the
    // whole buffer is out.
    while (uiDone < uiCount)
    {
        const ssize_t nWritten = RetryOnEintr(
            [&] { return ::pwrite(nFd, pData + uiDone, uiCount - uiDone, offset + static_cast<off_t>(uiDone)); });
        if (nWritten < 0)
            return -1;
        // A zero count would loop forever, so it is reported as a full disk.
        if (nWritten == 0)
        {
            errno = ENOSPC;
            return -1;
        }
        uiDone += static_cast<std::size_t>(nWritten);
    }
    return static_cast<ssize_t>(uiDone);
}

int CRealDisk::Truncate(int nFd, off_t size)
{
    return RetryOnEintr([&] { return ::ftruncate(nFd, size); });
}

int CRealDisk::Sync(int nFd)
{
    return RetryOnEintr([&] { return ::fsync(nFd); });
}

int CRealDisk::Close(int nFd)
{
    // A close interrupted by a signal has still released the descriptor; never retry it.
    return ::close(nFd);
}

int CRealDisk::Rename(const char* szFrom, const char* szTo)
{
    return ::rename(szFrom, szTo);
}

int CRealDisk::Remove(const char* szPath)
{
    return ::remove(szPath);
}

int CRealDisk::MakeDir(const char* szPath, mode_t mode)
{
    return ::mkdir(szPath, mode);
}

int CRealDisk::RemoveAt(int nDirFd, const char* /*szDirPath*/, const char* szName)
{
    // As remove(3): a folder takes rmdir's way.
    if (::unlinkat(nDirFd, szName, 0) == 0)
        return 0;
    // On a folder, unlinkat without AT_REMOVEDIR fails with EISDIR, and the second call removes
    // the folder only if it is empty.
    return errno == EISDIR ? ::unlinkat(nDirFd, szName, AT_REMOVEDIR) : -1;
}

int CRealDisk::MakeDirAt(int nDirFd, const char* /*szDirPath*/, const char* szName, mode_t mode)
{
    return ::mkdirat(nDirFd, szName, mode);
}

IDisk::Clock::time_point CRealDisk::Now()
{
    return Clock::now();
}

int CRealDisk::ReadBootClock(std::int64_t* pnMilliseconds)
{
    if (pnMilliseconds == nullptr)
    {
        errno = EFAULT;
        return -1;
    }
    timespec now {};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    *pnMilliseconds = std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return 0;
}

int OpenRegularFileToRead(const char* szPath)
{
    const int nFd = RetryOnEintr([&] { return ::open(szPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (nFd < 0)
        return -1;
    struct stat status {};
    // The type is checked on the opened descriptor, so the file checked is the one returned; a
    // failing fstat also ends in EINVAL.
    if (::fstat(nFd, &status) == 0 && S_ISREG(status.st_mode))
        return nFd;
    ::close(nFd);
    errno = EINVAL;
    return -1;
}

IDisk& GetDisk()
{
    IDisk* pDisk = s_pDisk.load(std::memory_order_acquire);
    // Callers never get null: without a double, the real disk is returned.
    return pDisk ? *pDisk : RealDisk();
}

IDisk* SetDisk(IDisk* pDisk)
{
    IDisk* pPrevious = s_pDisk.exchange(pDisk, std::memory_order_acq_rel);
    // It returns the real disk rather than null, so passing the result back to SetDisk restores
    // the earlier state.
    return pPrevious ? pPrevious : &RealDisk();
}
