#pragma once
// A file opened by path and viewed through one window at a time. The file is opened once, without
// following a symbolic link, and its descriptor is kept until Close; it must be a regular file.
// A window is a buffer filled from the file when it is made; what is written into it reaches the
// file (and other readers of it) when the window is written back: when it moves, is destroyed or
// the file closes. Writable files can grow as windows are made past their end.

#include "krcommon/CKRString.h"
#include "krcommon/CMemMapFile_Posix.h"
#include "krcommon/kr_fs.h"

#include <cstdint>
#include <memory>

class CMemMapFile
{
public:
    enum : std::uint32_t
    {
        // Open for reading and writing.
        FLAG_WRITE = 1,
        // With FLAG_WRITE: cut the file to 0 bytes at open.
        FLAG_TRUNCATE = 2,
        // With FLAG_WRITE: remove an existing file and create it anew, empty.
        FLAG_REPLACE_EXISTING = 4,
        // With FLAG_WRITE: create the file, failing when it already exists; an existing file is
        // never removed (this wins over FLAG_REPLACE_EXISTING).
        FLAG_CREATE_EXCLUSIVE = 8,
        // With FLAG_WRITE: the caller names the bytes it writes into a window with MarkWritten, and
        // only those are written back. A window made with growing allowed then starts unfilled:
        // only the bytes marked in it are valid (IsMapFilled is false).
        FLAG_MARKED_WRITES = 16,

        FLAG_WRITE_NEW_FILE = FLAG_WRITE | FLAG_TRUNCATE | FLAG_REPLACE_EXISTING,
        FLAG_WRITE_EXCLUSIVE_NEW_FILE = FLAG_WRITE | FLAG_CREATE_EXCLUSIVE,
    };

    // Access of the file: read only, or read and write.
    enum : int
    {
        MODE_READ_ONLY = 1,
        MODE_READ_WRITE = 2,
    };

    // Opens at once when the name is not empty; the object stays closed when that fails.
    explicit CMemMapFile(const CKRString& rStrFilename = CKRString(), std::uint32_t uiFlags = 0);
    ~CMemMapFile();
    CMemMapFile(const CMemMapFile&) = delete;
    CMemMapFile& operator=(const CMemMapFile&) = delete;

    // Reading is flags 0. The file must exist unless a write flag creates it. Nothing is mapped yet.
    bool Open(const CKRString& rStrFilename, std::uint32_t uiFlags);
    // Writes the window back and forgets the file. False when the write-back or closing failed;
    // the object is closed all the same.
    bool Close();

    bool IsOpen() const { return m_pFileData != nullptr; }
    bool IsWritable() const { return m_bWritable; }
    bool IsMapped() const { return m_pvRawData != nullptr; }
    std::uint64_t GetFileSize() const { return m_uiFileSize; }

    // Sets the file's length on disk; only while nothing is mapped.
    bool ResizeFile(std::uint64_t uiSize);
    bool Extend(std::uint32_t uiAmount);

    // Makes a window of mapSize bytes at uiOffset and returns the address of the byte at uiOffset.
    // Past the end of the file the file grows when it is writable and bAllowGrow is set; otherwise
    // that fails. In a writable file every byte of the window is written back, unless the file was
    // opened with FLAG_MARKED_WRITES.
    void* CreateMap(std::uint64_t uiOffset, std::uint32_t mapSize, bool bAllowGrow = false);
    // Writes the window back and drops it. False, the window kept, when the write-back fails.
    bool DestroyMap();
    // With FLAG_MARKED_WRITES: uiCount bytes at uiFileOffset in the window were written. In a window
    // that is not filled they must follow on from the bytes marked before.
    bool MarkWritten(std::uint64_t uiFileOffset, std::uint32_t uiCount);
    // False without a window, and for an unfilled one (FLAG_MARKED_WRITES): only its marked bytes are valid.
    bool IsMapFilled() const;

    // Transfers straight between a buffer and the file, around the window (written back first).
    // Reading fails past the end of the file; writing grows the file as far as it writes.
    bool ReadAt(std::uint64_t uiFileOffset, void* pvData, std::uint32_t uiCount);
    bool WriteAt(std::uint64_t uiFileOffset, const void* pvData, std::uint32_t uiCount);

    // True when [uiFileOffset, uiFileOffset + uiCount] lies inside the window, its end strictly
    // so; with a count of 0 it asks whether the byte at the offset is mapped.
    bool IsRangeInCurMap(std::uint64_t uiFileOffset, std::uint32_t uiCount) const;
    // The address of the byte at a file offset, or null when it is not in the window.
    void* GetDataAtFileOffset(std::uint64_t uiFileOffset) const;
    void* GetRawData() const { return m_pvRawData; }
    // The address of a byte given by its offset inside the window; unchecked.
    void* GetDataAtMapOffset(std::uint32_t uiMapOffset) const { return static_cast<char*>(m_pvRawData) + uiMapOffset; }

private:
    struct FileData
    {
        CMappedFile fileMapped;
        CFileDescriptor fd;
        krpath pathFilename;
        int modeAccess = MODE_READ_ONLY;
    };

    bool OpenFileData(const CKRString& rStrFilename, std::uint32_t uiFlags);
    bool OpenDescriptor(std::uint32_t uiFlags);
    bool ReportOpenFailure(int nError);
    // The descriptor of the file at the path: when the file was removed, the path is opened again.
    bool CurrentDescriptor();
    bool WriteBack();

    CKRString m_strFilename;
    bool m_bWritable = false;
    bool m_bMarkedWrites = false;
    std::uint64_t m_uiFileSize = 0;
    std::uint64_t m_uiMapOffset = 0;
    std::uint32_t m_uiMapSize = 0;
    void* m_pvRawData = nullptr;
    std::unique_ptr<FileData> m_pFileData;
};
