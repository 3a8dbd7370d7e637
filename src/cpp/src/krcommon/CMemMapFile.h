#pragma once
// A file opened by path and viewed through one mapped window at a time. Writable files can
// grow as windows are mapped past their end.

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

        FLAG_WRITE_NEW_FILE = FLAG_WRITE | FLAG_TRUNCATE | FLAG_REPLACE_EXISTING,
        FLAG_WRITE_EXCLUSIVE_NEW_FILE = FLAG_WRITE | FLAG_CREATE_EXCLUSIVE,
    };

    // Access of the mapping: read only, or read and write.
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
    // Unmaps and forgets the file; always true.
    bool Close();

    bool IsOpen() const { return m_pFileData != nullptr; }
    bool IsWritable() const { return m_bWritable; }
    bool IsMapped() const { return m_pvRawData != nullptr; }
    std::uint64_t GetFileSize() const { return m_uiFileSize; }

    // Sets the file's length on disk; only while nothing is mapped.
    bool ResizeFile(std::uint64_t uiSize);
    bool Extend(std::uint32_t uiAmount);

    // Maps mapSize bytes at uiOffset (any offset; the window is aligned down internally) and
    // returns the address of the byte at uiOffset. Past the end of the file the file grows when
    // it is writable and bAllowGrow is set; otherwise that fails.
    void* CreateMap(std::uint64_t uiOffset, std::uint32_t mapSize, bool bAllowGrow = false);
    // Unmaps the current window, if any; always true.
    bool DestroyMap();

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
        krpath pathFilename;
        int modeAccess = MODE_READ_ONLY;
    };

    bool OpenFileData(const CKRString& rStrFilename, std::uint32_t uiFlags);

    CKRString m_strFilename;
    bool m_bWritable = false;
    std::uint64_t m_uiFileSize = 0;
    std::uint64_t m_uiMapOffset = 0;
    std::uint32_t m_uiMapSize = 0;
    void* m_pvRawData = nullptr;
    std::unique_ptr<FileData> m_pFileData;
};
