/*
 * Backs CMemMapFile on POSIX with a descriptor and a buffer instead of a real mapping.
 * CFileDescriptor opens a path and keeps it only if it names a regular file. CMappedFile is the
 * window: open() takes a page-aligned buffer from a small process-wide pool and can fill it with
 * pread. It then tracks one contiguous changed range, which mark_written widens and write_back
 * writes out with a single positioned write. CMemMapFile's ReadAt and WriteAt use the descriptor
 * directly, with ReadAt writing the window back first. CurrentDescriptor reopens the path whenever
 * the open file has been unlinked.
 */
#include "krcommon/CMemMapFile.h"

#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"
#include "krcommon/platform/Disk.h"
#include "krcommon/platform/RetryOnEintr.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
// The access and disposition values the resize open reports, as the Windows calls named them,
// so the log line reads the same on every platform.
constexpr unsigned int ACCESS_READ = 0x80000000u;
constexpr unsigned int ACCESS_READ_WRITE = 0xC0000000u;
constexpr unsigned int DISPOSITION_OPEN_EXISTING = 3;

// Buffers of the usual window size are kept for reuse, a few at a time: enough for the files a
// process has open at once, small next to what it reads and writes.
constexpr std::size_t POOLED_CAPACITY = 1024 * 1024;
constexpr std::size_t POOL_SLOTS = 8;

// The page size is read once and cached in a function-local static, whose initialisation C++ makes
// thread-safe.
std::size_t PageSize()
{
    static const std::size_t s_uiPageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return s_uiPageSize;
}

// The free buffers. Plain data, so it outlives every window that may still be given back at exit.
struct WindowPool
{
    std::mutex mutex;
    std::array<char*, POOL_SLOTS> apFree {};
};

WindowPool& Pool()
{
    // Allocated once and never deleted, so Pool() stays valid for buffers given back while static
    // destructors run.
    static WindowPool* s_pPool = new WindowPool;
    return *s_pPool;
}

// Any request up to POOLED_CAPACITY gets that full capacity, so every pooled buffer fits it.
// Larger requests are rounded up to whole pages, as aligned_alloc needs a size that is a multiple
// of the alignment. For example, with 4096-byte pages a 1048577-byte request gets 257 pages, or
// 1052672 bytes. ruiCapacity is set before any allocation, and the caller must hand it back to
// GiveBackBuffer unchanged. A null return means allocation failed.
char* TakeBuffer(std::size_t uiLength, std::size_t& ruiCapacity)
{
    if (uiLength <= POOLED_CAPACITY)
    {
        ruiCapacity = POOLED_CAPACITY;
        WindowPool& rPool = Pool();
        const std::lock_guard<std::mutex> lock(rPool.mutex);
        for (char*& rpFree : rPool.apFree)
        {
            // The slot is emptied under the lock, so two windows can never receive the same
            // buffer.
            if (rpFree)
                return std::exchange(rpFree, nullptr);
        }
    }
    else
    {
        ruiCapacity = (uiLength + PageSize() - 1) / PageSize() * PageSize();
    }
    return static_cast<char*>(std::aligned_alloc(PageSize(), ruiCapacity));
}

// Only buffers of exactly the pooled capacity are kept, in the first empty slot. Larger buffers,
// and pooled ones when all slots are taken, are freed. A kept buffer is not cleared, so an
// unfilled window opened on it starts with the previous window's bytes.
void GiveBackBuffer(char* pBuffer, std::size_t uiCapacity)
{
    if (uiCapacity == POOLED_CAPACITY)
    {
        WindowPool& rPool = Pool();
        const std::lock_guard<std::mutex> lock(rPool.mutex);
        for (char*& rpFree : rPool.apFree)
        {
            if (!rpFree)
            {
                rpFree = pBuffer;
                return;
            }
        }
    }
    std::free(pBuffer);
}
} // namespace

// Stops early only when pread returns 0 at end of file, and still returns true. The caller must
// compare *puiRead with uiCount. For example, 100 bytes at offset 950 of a 1000-byte file gives 50
// bytes and then 0, so *puiRead is 50. A count of 0 yields 0. On a read error *puiRead is left
// untouched.
bool ReadFully(int nFd, void* pvData, std::size_t uiCount, std::uint64_t uiOffset, std::size_t* puiRead)
{
    char* pData = static_cast<char*>(pvData);
    std::size_t uiDone = 0;
    while (uiDone < uiCount)
    {
        const ssize_t nRead = RetryOnEintr(
            [&] { return ::pread(nFd, pData + uiDone, uiCount - uiDone, static_cast<off_t>(uiOffset + uiDone)); });
        if (nRead < 0)
            return false;
        if (nRead == 0)
            break;
        uiDone += static_cast<std::size_t>(nRead);
    }
    *puiRead = uiDone;
    return true;
}

// Closes any previous descriptor first, so reopening does not leak it. A symbolic link at the path
// makes the open fail. O_NONBLOCK stays set on the descriptor, but it has no effect on
// regular-file I/O.
bool CFileDescriptor::Open(const char* szPath, int nFlags)
{
    Close();
    // Recorded before the open so that Close later uses the matching path: the disk object for
    // writable files, plain close otherwise.
    m_bWritable = (nFlags & O_ACCMODE) != O_RDONLY;
    // Not blocking: a FIFO in the file's place must fail below, not wait for a writer.
    const int nOpenFlags = nFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int nFd;
    if (m_bWritable)
        nFd = GetDisk().Open(szPath, nOpenFlags, 0666);
    else
        nFd = RetryOnEintr([&] { return ::open(szPath, nOpenFlags); });
    return TakeRegularFile(nFd);
}

bool CFileDescriptor::OpenForReadingAt(int nDirFd, const char* szName)
{
    Close();
    m_bWritable = false;
    const int nFd =
        RetryOnEintr([&] { return ::openat(nDirFd, szName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    return TakeRegularFile(nFd);
}

// The descriptor is stored before fstat so that Close releases it on every failure. errno is saved
// around Close because closing may change it. A directory, FIFO or device fails with EINVAL, while
// a failed fstat keeps fstat's own errno.
bool CFileDescriptor::TakeRegularFile(int nFd)
{
    if (nFd < 0)
        return false;
    m_nFd = nFd;
    struct stat st;
    const bool bStated = ::fstat(m_nFd, &st) == 0;
    if (!bStated || !S_ISREG(st.st_mode))
    {
        const int nError = bStated ? EINVAL : errno;
        Close();
        errno = nError;
        return false;
    }
    // The file's size is captured here at open time and is not refreshed afterwards.
    m_uSizeAtOpen = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// A link count of zero means no directory entry names the file any more. If fstat fails, the file
// counts as not removed.
bool CFileDescriptor::IsRemoved() const
{
    struct stat st;
    return ::fstat(m_nFd, &st) == 0 && st.st_nlink == 0;
}

bool CFileDescriptor::Close()
{
    if (m_nFd < 0)
        return true;
    // The member becomes -1 before closing, so a second Close is a no-op even when this one fails.
    const int nFd = std::exchange(m_nFd, -1);
    return (m_bWritable ? GetDisk().Close(nFd) : ::close(nFd)) == 0;
}

// close() first returns any earlier buffer. The offset is limited to LLONG_MAX because it is later
// cast to off_t, and a zero length is refused.
void CMappedFile::open(int nFd, std::uint64_t uiOffset, std::size_t uiLength, std::uint64_t uiFileSize, bool bFill,
                       bool bAllChanged)
{
    close();
    if (uiLength == 0 || uiOffset > static_cast<std::uint64_t>(LLONG_MAX))
    {
        errno = EINVAL;
        return;
    }
    std::size_t uiCapacity = 0;
    char* pBase = TakeBuffer(uiLength, uiCapacity);
    if (!pBase)
    {
        errno = ENOMEM;
        return;
    }
    if (bFill)
    {
        // Only bytes below the file size are read. For example, with a file size of 1500, offset
        // 1024 and length 4096, 476 bytes are read and 3620 are zeroed. An offset at or past the
        // end reads nothing and zeroes the whole window.
        const std::size_t uiExisting =
            uiFileSize > uiOffset ? static_cast<std::size_t>(std::min<std::uint64_t>(uiFileSize - uiOffset, uiLength)) : 0;
        std::size_t uiRead = 0;
        if (!ReadFully(nFd, pBase, uiExisting, uiOffset, &uiRead))
        {
            // errno is kept across giving the buffer back so the caller sees the read's error.
            const int nError = errno;
            GiveBackBuffer(pBase, uiCapacity);
            errno = nError;
            return;
        }
        // Bytes the file does not have (it grew, or someone cut it meanwhile) read as zeros.
        std::memset(pBase + uiRead, 0, uiLength - uiRead);
    }
    m_pBase = pBase;
    m_uiCapacity = uiCapacity;
    m_uiLength = uiLength;
    m_uiOffset = uiOffset;
    m_uiChangedBegin = 0;
    // With bAllChanged the whole window counts as changed, so write_back writes all uiLength
    // bytes.
    m_uiChangedEnd = bAllChanged ? uiLength : 0;
    m_bFilled = bFill;
}

void CMappedFile::close()
{
    if (m_pBase)
        GiveBackBuffer(m_pBase, m_uiCapacity);
    m_pBase = nullptr;
    m_uiCapacity = 0;
    m_uiLength = 0;
    m_uiChangedBegin = m_uiChangedEnd = 0;
    m_bFilled = false;
}

// An empty or reversed range is accepted and ignored, and a range past the window's length is
// refused. Otherwise the changed range becomes the span covering both ranges. For example, [10,20)
// followed by [30,40) becomes [10,40), which also writes back bytes 20 to 30.
bool CMappedFile::mark_written(std::size_t uiBegin, std::size_t uiEnd)
{
    if (uiBegin >= uiEnd)
        return true;
    if (uiEnd > m_uiLength)
        return false;
    if (m_uiChangedBegin == m_uiChangedEnd)
    {
        m_uiChangedBegin = uiBegin;
        m_uiChangedEnd = uiEnd;
        return true;
    }
    // Bytes between two changed ranges are written back too: in an unfilled window they are unknown.
    if (!m_bFilled && (uiBegin > m_uiChangedEnd || uiEnd < m_uiChangedBegin))
        return false;
    m_uiChangedBegin = std::min(m_uiChangedBegin, uiBegin);
    m_uiChangedEnd = std::max(m_uiChangedEnd, uiEnd);
    return true;
}

// One positioned write through the disk object covers the whole range. A short write counts as
// failure, and the range is kept so a retry rewrites all of it.
bool CMappedFile::write_back(int nFd)
{
    if (m_uiChangedBegin == m_uiChangedEnd)
        return true;
    const std::size_t uiCount = m_uiChangedEnd - m_uiChangedBegin;
    const ssize_t nWritten = GetDisk().WriteAt(nFd, m_pBase + m_uiChangedBegin, uiCount,
                                               static_cast<off_t>(m_uiOffset + m_uiChangedBegin));
    if (nWritten < 0 || static_cast<std::size_t>(nWritten) != uiCount)
        return false;
    m_uiChangedBegin = m_uiChangedEnd = 0;
    return true;
}

bool CMemMapFile::ResizeFile(std::uint64_t uiSize)
{
    // Resizing needs an open file and no live window.
    if (KR_IS_FALSE(IsOpen()) || KR_IS_FALSE(!IsMapped()))
        return false;
    if (uiSize == m_uiFileSize)
        return true;

    const bool bWrite = m_pFileData->modeAccess == MODE_READ_WRITE;
    // Reopens the path if the file was unlinked. The log text uses the access and disposition
    // values defined at the top of this file.
    if (!CurrentDescriptor())
    {
        const int nError = errno;
        KR_LOG(KRCOMMON, LVL_FAIL, "File open failed.  dwDesiredAccess=%x dwCreationDisposition=%x",
               bWrite ? ACCESS_READ_WRITE : ACCESS_READ, DISPOSITION_OPEN_EXISTING);
        if (nError == EEXIST)
            KR_LOG(KRCOMMON, LVL_FAIL, "Couldn't create new file %s because it already exists",
                   m_pFileData->pathFilename.c_str());
        else
            KR_LOG(KRCOMMON, LVL_FAIL, "Can't open file %s for mem-mapping: Error=%d",
                   m_pFileData->pathFilename.c_str(), nError);
        return false;
    }

    int nResult = -1;
    // Sizes above LLONG_MAX get EFBIG because they cannot be cast to off_t, and a read-only file
    // gets EBADF. Both cases skip truncation and fall through to the shared failure log.
    if (uiSize > static_cast<std::uint64_t>(LLONG_MAX))
        errno = EFBIG;
    else if (!bWrite)
        errno = EBADF;
    else
        nResult = GetDisk().Truncate(m_pFileData->fd.Get(), static_cast<off_t>(uiSize));
    if (nResult != 0)
    {
        KR_LOG(KRCOMMON, LVL_FAIL, "Can't resize file %s to %llu, error=%d", m_strFilename.c_str(),
               static_cast<unsigned long long>(uiSize), errno);
        return false;
    }
    // The cached size changes only after a successful truncate.
    m_uiFileSize = uiSize;
    return true;
}

// A descriptor that is open and still linked is used as it is. Otherwise Open replaces it, and its
// size at open is taken again.
bool CMemMapFile::CurrentDescriptor()
{
    if (m_pFileData->fd.IsOpen() && !m_pFileData->fd.IsRemoved())
        return true;
    // Removed by someone else: whatever is at the path now, if it is a regular file.
    const bool bWrite = m_pFileData->modeAccess == MODE_READ_WRITE;
    return m_pFileData->fd.Open(m_pFileData->pathFilename.c_str(), bWrite ? O_RDWR : O_RDONLY);
}

// Without FLAG_WRITE the create flags are ignored. Both FLAG_CREATE_EXCLUSIVE and
// FLAG_REPLACE_EXISTING become O_CREAT|O_EXCL, so an existing file fails with EEXIST.
bool CMemMapFile::OpenDescriptor(std::uint32_t uiFlags)
{
    int nFlags = O_RDONLY;
    if (uiFlags & FLAG_WRITE)
        nFlags = O_RDWR | ((uiFlags & (FLAG_CREATE_EXCLUSIVE | FLAG_REPLACE_EXISTING)) ? O_CREAT | O_EXCL : 0);
    return m_pFileData->fd.Open(m_pFileData->pathFilename.c_str(), nFlags);
}

bool CMemMapFile::ReadAt(std::uint64_t uiFileOffset, void* pvData, std::uint32_t uiCount)
{
    // Window changes are written first so that pread sees them.
    if (KR_IS_NULL(m_pFileData) || KR_CALL_FAILED(WriteBack()))
        return false;
    std::size_t uiRead = 0;
    bool bRead = CurrentDescriptor() && ReadFully(m_pFileData->fd.Get(), pvData, uiCount, uiFileOffset, &uiRead);
    // Fewer bytes than asked means the file ended inside the range; this is reported as ENODATA.
    if (bRead && uiRead != uiCount)
    {
        // Cut by someone else meanwhile.
        errno = ENODATA;
        bRead = false;
    }
    if (!bRead)
    {
        KR_LOG(KRCOMMON, LVL_FAIL, "Can't read %u bytes at %llu from %s, error=%d", uiCount,
               static_cast<unsigned long long>(uiFileOffset), m_strFilename.c_str(), errno);
        return false;
    }
    return true;
}

bool CMemMapFile::WriteAt(std::uint64_t uiFileOffset, const void* pvData, std::uint32_t uiCount)
{
    // Requires a writable file and a successful DestroyMap before writing.
    if (KR_IS_NULL(m_pFileData) || KR_IS_FALSE(m_bWritable) || KR_CALL_FAILED(DestroyMap()))
        return false;
    if (!CurrentDescriptor()
        || GetDisk().WriteAt(m_pFileData->fd.Get(), pvData, uiCount, static_cast<off_t>(uiFileOffset))
               != static_cast<ssize_t>(uiCount))
    {
        KR_LOG(KRCOMMON, LVL_FAIL, "Can't write %u bytes at %llu to %s, error=%d", uiCount,
               static_cast<unsigned long long>(uiFileOffset), m_strFilename.c_str(), errno);
        return false;
    }
    // The cached size grows to cover the written end. For example, a size of 100 with 50 bytes
    // written at offset 80 becomes 130; a write inside the file leaves the size unchanged.
    m_uiFileSize = std::max<std::uint64_t>(m_uiFileSize, uiFileOffset + uiCount);
    return true;
}

bool CMemMapFile::WriteBack()
{
    CMappedFile& rWindow = m_pFileData->fileMapped;
    // True when there is no window or its changes were written. The log reports the file offset as
    // the map offset plus the range start.
    if (!rWindow.is_open() || rWindow.write_back(m_pFileData->fd.Get()))
        return true;
    KR_LOG(KRCOMMON, LVL_FAIL, "Can't write %llu bytes at %llu to %s, error=%d",
           static_cast<unsigned long long>(rWindow.changed_size()),
           static_cast<unsigned long long>(m_uiMapOffset + rWindow.changed_begin()), m_strFilename.c_str(), errno);
    return false;
}
