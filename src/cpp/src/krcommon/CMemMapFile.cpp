/*
 * Keeps an opened file in a heap FileData, and the presence of that FileData is what makes the
 * object open. Open builds it through OpenFileData and OpenDescriptor, and turns the errno of a
 * failed open into a log line. CreateMap grows the file when that is allowed, then opens one
 * window over the descriptor. DestroyMap and Close write the window back before dropping it. In
 * marked-write mode, MarkWritten names the window bytes to write back, and the offset helpers turn
 * file offsets into window addresses.
 */
#include "krcommon/CMemMapFile.h"

#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"
#include "krcommon/platform/Disk.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>

namespace
{
// lstat does not follow a link, so a link whose target is gone still counts as something at the
// path.
bool AnythingAt(const krpath& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

namespace seam
{
// The file system call of kr_fs, made through the disk seam: a link is removed, never what it names.
bool fs_remove(const krpath& path)
{
    return GetDisk().Remove(path.c_str()) == 0;
}
} // namespace seam
} // namespace

CMemMapFile::CMemMapFile(const CKRString& rStrFilename, std::uint32_t uiFlags)
{
    if (!rStrFilename.empty())
        KR_CALL_FAILED(Open(rStrFilename, uiFlags));
}

CMemMapFile::~CMemMapFile()
{
    KR_CALL_FAILED(Close());
}

bool CMemMapFile::Open(const CKRString& rStrFilename, std::uint32_t uiFlags)
{
    // Reopening closes the current file first, and Open fails when that close reports a failure.
    if (IsOpen() && KR_CALL_FAILED(Close()))
        return false;
    if (KR_IS_FALSE(m_pFileData == 0))
        return false;

    m_pFileData.reset(new (std::nothrow) FileData);
    if (KR_IS_NULL(m_pFileData))
        return false;
    if (!OpenFileData(rStrFilename, uiFlags))
    {
        // A failed open leaves the object closed.
        m_pFileData.reset();
        m_bWritable = false;
        m_bMarkedWrites = false;
        m_uiFileSize = 0;
        return false;
    }
    return true;
}

bool CMemMapFile::OpenFileData(const CKRString& rStrFilename, std::uint32_t uiFlags)
{
    m_strFilename = rStrFilename;
    m_pFileData->pathFilename = krpath(rStrFilename.ToStdString());
    m_pFileData->modeAccess = MODE_READ_ONLY;

    if (uiFlags & FLAG_WRITE)
    {
        m_pFileData->modeAccess = MODE_READ_WRITE;
        // FLAG_CREATE_EXCLUSIVE wins here. FLAG_WRITE_NEW_FILE (7) removes an existing file, while
        // FLAG_WRITE_EXCLUSIVE_NEW_FILE (9) never does.
        if (!(uiFlags & FLAG_CREATE_EXCLUSIVE) && (uiFlags & FLAG_REPLACE_EXISTING))
        {
            using seam::fs_remove;
            // The path is tested first so that a missing file does not count as a failed removal.
            // A link is removed, not its target.
            if (AnythingAt(m_pFileData->pathFilename) && KR_CALL_FAILED(fs_remove(m_pFileData->pathFilename)))
                return false;
        }
        m_bWritable = true;
        m_bMarkedWrites = (uiFlags & FLAG_MARKED_WRITES) != 0;
    }

    // ReportOpenFailure takes errno straight from the failed open, before any other call can
    // change it.
    if (!OpenDescriptor(uiFlags))
        return ReportOpenFailure(errno);
    m_uiFileSize = m_pFileData->fd.GetSizeAtOpen();

    if ((uiFlags & FLAG_WRITE) && (uiFlags & FLAG_TRUNCATE) && KR_CALL_FAILED(ResizeFile(0)))
        return false;
    return true;
}

bool CMemMapFile::ReportOpenFailure(int nError)
{
    const char* szName = m_strFilename.c_str();
    switch (nError)
    {
    case ENOENT:
    case ENOTDIR:
        // Nothing at the path, or a file where a folder should be on its way.
        static_cast<void>(KR_IS_FALSE(fs_exists(m_pFileData->pathFilename)));
        KR_LOG(KRCOMMON, LVL_ERROR, "File '%s' doesn't exist for reading.", szName);
        break;
    case EEXIST:
        KR_LOG(KRCOMMON, LVL_ERROR, "File '%s' already exists.", szName);
        break;
    case ELOOP:
        KR_LOG(KRCOMMON, LVL_ERROR, "File '%s' is a symbolic link; it is not followed.", szName);
        break;
    case EINVAL:
    case EISDIR:
        KR_LOG(KRCOMMON, LVL_ERROR, "File '%s' is not a regular file.", szName);
        break;
    default:
        KR_LOG(KRCOMMON, LVL_ERROR, "Can't open file '%s', error=%d", szName, nError);
        break;
    }
    return false;
}

bool CMemMapFile::Close()
{
    // Closing an object that is already closed succeeds.
    if (!m_pFileData)
        return true;
    // A failed write-back still lets the file close; it only makes the result false.
    bool bClosed = WriteBack();
    m_pFileData->fileMapped.close();
    m_uiMapOffset = 0;
    m_uiMapSize = 0;
    m_pvRawData = nullptr;
    if (!m_pFileData->fd.Close())
    {
        KR_LOG(KRCOMMON, LVL_FAIL, "Can't close file %s, error=%d", m_strFilename.c_str(), errno);
        bClosed = false;
    }
    m_pFileData.reset();
    m_bWritable = false;
    m_bMarkedWrites = false;
    m_uiFileSize = 0;
    return bClosed;
}

bool CMemMapFile::Extend(std::uint32_t uiAmount)
{
    // The new length is the current size plus the amount, so a 100-byte file extended by 20
    // becomes 120 bytes.
    if (KR_CALL_FAILED(ResizeFile(m_uiFileSize + uiAmount)))
        return false;
    return true;
}

void* CMemMapFile::CreateMap(std::uint64_t uiOffset, std::uint32_t mapSize, bool bAllowGrow)
{
    // An existing window is written back and dropped first. If that fails, no new window is made.
    if (IsMapped() && KR_CALL_FAILED(DestroyMap()))
        return nullptr;
    if (KR_IS_NULL(m_pFileData) || KR_IS_FALSE(m_pvRawData == 0) || KR_IS_FALSE(mapSize > 0))
        return nullptr;

    // This size is taken before ResizeFile can change the recorded size.
    const std::uint64_t uiSizeBefore = m_uiFileSize;
    // For example, a 100-byte file with offset 80 and size 50 needs 130 bytes. A writable file
    // with growth allowed is resized to 130; any other case fails.
    if (uiOffset + mapSize > m_uiFileSize)
    {
        if (m_bWritable && bAllowGrow)
        {
            if (KR_CALL_FAILED(ResizeFile(uiOffset + mapSize)))
                return nullptr;
        }
        else
        {
            KR_LOG(KRCOMMON, LVL_FAIL, "Offset %llu + map size %u goes beyond end of file of size %llu in %s",
                   static_cast<unsigned long long>(uiOffset), mapSize, static_cast<unsigned long long>(m_uiFileSize),
                   m_strFilename.c_str());
            return nullptr;
        }
    }

    // A caller that marks its writes and may grow the file writes into the window, never reads it.
    const bool bFill = !(m_bMarkedWrites && bAllowGrow);
    // If no descriptor can be had, the window is not opened and the check below reports it.
    if (CurrentDescriptor())
        m_pFileData->fileMapped.open(m_pFileData->fd.Get(), uiOffset, mapSize, uiSizeBefore, bFill,
                                     m_bWritable && !m_bMarkedWrites);
    if (KR_IS_FALSE(m_pFileData->fileMapped.is_open()))
    {
        KR_LOG(KRCOMMON, LVL_FAIL, "Failed to open '%s'.  modeAccess=%d", m_pFileData->pathFilename.c_str(),
               m_pFileData->modeAccess);
        return nullptr;
    }
    m_uiMapOffset = uiOffset;
    m_uiMapSize = mapSize;
    m_pvRawData = m_pFileData->fileMapped.data();
    return m_pvRawData;
}

bool CMemMapFile::DestroyMap()
{
    // Without a window, this only clears the fields and succeeds.
    if (m_pFileData && m_pvRawData)
    {
        if (!WriteBack())
            return false;
        m_pFileData->fileMapped.close();
    }
    m_uiMapOffset = 0;
    m_uiMapSize = 0;
    m_pvRawData = nullptr;
    return true;
}

bool CMemMapFile::MarkWritten(std::uint64_t uiFileOffset, std::uint32_t uiCount)
{
    // Outside marked-write mode, or for zero bytes, there is nothing to record.
    if (!m_bMarkedWrites || uiCount == 0)
        return true;
    // The offset is compared first so the subtraction can't wrap. With a window of 100 bytes at
    // 1000, 10 bytes at 1090 pass (90 + 10 = 100), but 11 bytes fail.
    if (KR_IS_FALSE(IsMapped()) || KR_IS_FALSE(uiFileOffset >= m_uiMapOffset)
        || KR_IS_FALSE(uiFileOffset - m_uiMapOffset + uiCount <= m_uiMapSize))
        return false;
    const std::size_t uiBegin = static_cast<std::size_t>(uiFileOffset - m_uiMapOffset);
    if (KR_CALL_FAILED(m_pFileData->fileMapped.mark_written(uiBegin, uiBegin + uiCount)))
        return false;
    return true;
}

bool CMemMapFile::IsMapFilled() const
{
    return IsMapped() && m_pFileData->fileMapped.filled();
}

bool CMemMapFile::IsRangeInCurMap(std::uint64_t uiFileOffset, std::uint32_t uiCount) const
{
    // The end test is strict. For a window of 100 bytes at 1000, 99 bytes at 1000 end at 1099 and
    // pass, while 100 bytes end at 1100 and fail. With no window both fields are 0, so nothing
    // passes.
    return uiFileOffset >= m_uiMapOffset && uiFileOffset + uiCount < m_uiMapOffset + m_uiMapSize;
}

void* CMemMapFile::GetDataAtFileOffset(std::uint64_t uiFileOffset) const
{
    if (KR_IS_FALSE(IsRangeInCurMap(uiFileOffset, 0)))
        return nullptr;
    return static_cast<char*>(m_pvRawData) + (uiFileOffset - m_uiMapOffset);
}
