#pragma once
// The layer under CMemMapFile: the file's one descriptor, and its window, a page-aligned buffer
// taken from a small pool the process keeps (so its pages stay mapped and are never faulted in
// again), filled with pread and written back with a write of the bytes changed. The window keeps
// the lower-case interface of the mapped-file object the class was built around.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// One open file. A writable one is opened, written and closed through the disk seam.
class CFileDescriptor
{
public:
    CFileDescriptor() = default;
    ~CFileDescriptor() { Close(); }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    // Opens a path without following a symbolic link and without blocking on a FIFO; nFlags are
    // O_RDONLY or O_RDWR, with O_CREAT and O_EXCL for a new file. The path must name a regular
    // file: anything else fails with EINVAL. False with errno on failure.
    bool Open(const char* szPath, int nFlags);
    // Opens the name in the folder open as nDirFd for reading, as Open does with O_RDONLY: one
    // lookup where a whole path would take one per folder on its way.
    bool OpenForReadingAt(int nDirFd, const char* szName);
    bool IsOpen() const { return m_nFd >= 0; }
    int Get() const { return m_nFd; }
    // The file's size when it was opened.
    std::uint64_t GetSizeAtOpen() const { return m_uSizeAtOpen; }
    // True when the file was removed from its folder since it was opened.
    bool IsRemoved() const;
    // False with errno when closing failed; the descriptor is gone all the same.
    bool Close();

private:
    // Keeps nFd (when not negative) if it is a regular file; closed with EINVAL otherwise.
    bool TakeRegularFile(int nFd);

    int m_nFd = -1;
    std::uint64_t m_uSizeAtOpen = 0;
    bool m_bWritable = false;
};

class CMappedFile
{
public:
    CMappedFile() = default;
    ~CMappedFile() { close(); }
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // Takes a buffer for uiLength bytes at uiOffset of the file nFd. With bFill the bytes the file
    // has (below uiFileSize) are read in and the rest are zero; without it the buffer starts
    // unfilled. With bAllChanged every byte counts as changed. On failure is_open() stays false
    // and errno tells why.
    void open(int nFd, std::uint64_t uiOffset, std::size_t uiLength, std::uint64_t uiFileSize, bool bFill,
              bool bAllChanged);
    bool is_open() const { return m_pBase != nullptr; }
    // Gives the buffer back; changes not written back are lost.
    void close();
    char* data() const { return m_pBase; }
    const char* const_data() const { return m_pBase; }
    bool filled() const { return m_bFilled; }
    // Bytes [uiBegin, uiEnd) of the window were changed. In an unfilled window they must touch
    // the bytes changed before; false otherwise.
    bool mark_written(std::size_t uiBegin, std::size_t uiEnd);
    // Writes the changed bytes to nFd through the disk seam, which then count as unchanged. False
    // with errno when that fails, the bytes still counted as changed.
    bool write_back(int nFd);
    std::size_t changed_begin() const { return m_uiChangedBegin; }
    std::size_t changed_size() const { return m_uiChangedEnd - m_uiChangedBegin; }

private:
    char* m_pBase = nullptr;
    std::size_t m_uiCapacity = 0;
    std::size_t m_uiLength = 0;
    std::uint64_t m_uiOffset = 0;
    std::size_t m_uiChangedBegin = 0;
    std::size_t m_uiChangedEnd = 0;
    bool m_bFilled = false;
};

// pread(2) of uiCount bytes at uiOffset, retried when interrupted or short, stopping early only at
// the end of the file. *puiRead := the bytes read. False with errno when a read fails.
bool ReadFully(int nFd, void* pvData, std::size_t uiCount, std::uint64_t uiOffset, std::size_t* puiRead);
