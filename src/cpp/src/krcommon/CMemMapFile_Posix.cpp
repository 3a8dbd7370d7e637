#include "krcommon/CMemMapFile.h"

#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"
#include "krcommon/platform/Disk.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// The access and disposition values the resize open reports, as the Windows calls named them,
// so the log line reads the same on every platform.
constexpr unsigned int ACCESS_READ = 0x80000000u;
constexpr unsigned int ACCESS_READ_WRITE = 0xC0000000u;
constexpr unsigned int DISPOSITION_OPEN_EXISTING = 3;

// Retries a call interrupted by a signal.
template <typename Call>
int RetryOnEintr(Call call)
{
    int nResult;
    do
        nResult = call();
    while (nResult == -1 && errno == EINTR);
    return nResult;
}
} // namespace

void CMappedFile::open(const krpath& path, bool bWritable, std::size_t uiLength, std::uint64_t uiOffset)
{
    close();
    if (uiLength == 0 || uiOffset > static_cast<std::uint64_t>(LLONG_MAX))
    {
        errno = EINVAL;
        return;
    }
    const int nFd = RetryOnEintr([&] { return ::open(path.c_str(), (bWritable ? O_RDWR : O_RDONLY) | O_CLOEXEC); });
    if (nFd < 0)
        return;
    const int nProt = bWritable ? PROT_READ | PROT_WRITE : PROT_READ;
    // Windows are used whole and at once: filling the page tables in one call is far cheaper
    // than taking a fault per page.
    const int nFlags = bWritable ? MAP_SHARED : MAP_SHARED | MAP_POPULATE;
    void* pvBase = ::mmap(nullptr, uiLength, nProt, nFlags, nFd, static_cast<off_t>(uiOffset));
    const int nMapError = errno;
    ::close(nFd);
    if (pvBase == MAP_FAILED)
    {
        errno = nMapError;
        return;
    }
    // Prefaulting for writing also makes the file system reserve the room now: a full disk fails
    // the window here instead of killing the process with SIGBUS at the first write. Kernels
    // without the call (EINVAL) fault page by page.
    if (bWritable && ::madvise(pvBase, uiLength, MADV_POPULATE_WRITE) != 0 && errno != EINVAL)
    {
        const int nPopulateError = errno;
        ::munmap(pvBase, uiLength);
        errno = nPopulateError;
        return;
    }
    m_pBase = static_cast<char*>(pvBase);
    m_uiLength = uiLength;
    m_bWritable = bWritable;
}

void CMappedFile::close()
{
    if (m_pBase)
        ::munmap(m_pBase, m_uiLength);
    m_pBase = nullptr;
    m_uiLength = 0;
    m_bWritable = false;
}

std::size_t CMappedFile::alignment()
{
    static const std::size_t s_uiPageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return s_uiPageSize;
}

bool CreateEmptyFile(const krpath& path, bool bExclusive)
{
    const int nFlags = O_WRONLY | O_CREAT | O_CLOEXEC | (bExclusive ? O_EXCL : O_TRUNC);
    const int nFd = GetDisk().Open(path.c_str(), nFlags, 0666);
    if (nFd < 0)
        return false;
    GetDisk().Close(nFd);
    return true;
}

bool CMemMapFile::ResizeFile(std::uint64_t uiSize)
{
    if (KR_IS_FALSE(IsOpen()) || KR_IS_FALSE(!IsMapped()))
        return false;
    if (uiSize == m_uiFileSize)
        return true;

    m_pFileData->fileMapped.close();
    const bool bWrite = m_pFileData->modeAccess == MODE_READ_WRITE;
    const int nFd = RetryOnEintr(
        [&] { return ::open(m_pFileData->pathFilename.c_str(), (bWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC); });
    if (nFd < 0)
    {
        const int nError = errno;
        KR_LOG(KRCOMMON, 0, "File open failed.  dwDesiredAccess=%x dwCreationDisposition=%x",
               bWrite ? ACCESS_READ_WRITE : ACCESS_READ, DISPOSITION_OPEN_EXISTING);
        if (nError == EEXIST)
            KR_LOG(KRCOMMON, 0, "Couldn't create new file %s because it already exists",
                   m_pFileData->pathFilename.c_str());
        else
            KR_LOG(KRCOMMON, 0, "Can't open file %s for mem-mapping: Error=%d", m_pFileData->pathFilename.c_str(),
                   nError);
        return false;
    }

    int nResult = -1;
    if (uiSize > static_cast<std::uint64_t>(LLONG_MAX))
        errno = EFBIG;
    else
        nResult = RetryOnEintr([&] { return ::ftruncate(nFd, static_cast<off_t>(uiSize)); });
    const int nError = errno;
    ::close(nFd);
    if (nResult != 0)
    {
        KR_LOG(KRCOMMON, 0, "Can't resize file %s to %llu, error=%d", m_strFilename.c_str(),
               static_cast<unsigned long long>(uiSize), nError);
        return false;
    }
    m_uiFileSize = uiSize;
    return true;
}
