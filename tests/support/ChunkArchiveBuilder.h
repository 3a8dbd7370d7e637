#pragma once
// Builds chunk archives in memory for tests, fuzz seeds and benchmarks: records of (path, size,
// content) in the archive's layout, zlib-compressed as a whole.

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveRecord
{
    std::string strPath;
    std::string strContent;
    // The size the head gives; the content's own size when not set.
    std::uint64_t uDeclaredSize = UINT64_MAX;
};

// Appends one record: the path's length (2 bytes) and the size (8 bytes), little-endian, then
// the path and the content.
void AppendArchiveRecord(std::string& rStrRaw, const ArchiveRecord& rRecord);
// The records one after the other, not compressed.
std::string ArchiveRecords(const std::vector<ArchiveRecord>& vecRecords);
// A whole zlib stream of the bytes; empty when zlib refuses.
std::string ZlibCompress(const std::string& strRaw, int nLevel);
