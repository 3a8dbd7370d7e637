#pragma once
// The mapping layer under CMemMapFile: one shared mapping of a file region, opened by path,
// with the interface of the mapped-file object the class was built around (hence the
// lower-case names).

#include "krcommon/kr_fs.h"

#include <cstddef>
#include <cstdint>

class CMappedFile
{
public:
    CMappedFile() = default;
    ~CMappedFile() { close(); }
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // Maps uiLength bytes at uiOffset (a multiple of alignment()); bWritable maps for reading
    // and writing. On failure is_open() stays false and errno tells why.
    void open(const krpath& path, bool bWritable, std::size_t uiLength, std::uint64_t uiOffset);
    bool is_open() const { return m_pBase != nullptr; }
    void close();
    // The writable view, null for a read-only mapping.
    char* data() const { return m_bWritable ? m_pBase : nullptr; }
    const char* const_data() const { return m_pBase; }
    // Mapping offsets must be multiples of this.
    static std::size_t alignment();

private:
    char* m_pBase = nullptr;
    std::size_t m_uiLength = 0;
    bool m_bWritable = false;
};

// Creates an empty regular file. bExclusive fails on an existing file (errno EEXIST) instead
// of emptying it. False with errno on failure.
bool CreateEmptyFile(const krpath& path, bool bExclusive);
