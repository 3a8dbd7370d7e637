/*
 * Lays test records out in the archive's raw form and zlib-compresses bytes; ArchiveRecords feeds
 * each record to AppendArchiveRecord, and ZlibCompress takes its output.
 */
#include "support/ChunkArchiveBuilder.h"

#include <zlib.h>

void AppendArchiveRecord(std::string& rStrRaw, const ArchiveRecord& rRecord)
{
    const auto nPathSize = static_cast<std::uint16_t>(rRecord.strPath.size());
    // UINT64_MAX marks an unset size, so a test can declare any other size, even one that
    // disagrees with the content.
    const std::uint64_t uSize = rRecord.uDeclaredSize == UINT64_MAX ? rRecord.strContent.size() : rRecord.uDeclaredSize;
    // Low byte first: a path length of 258 is written as byte 2, then byte 1.
    for (int nByte = 0; nByte < 2; ++nByte)
        rStrRaw += static_cast<char>(nPathSize >> (8 * nByte));
    for (int nByte = 0; nByte < 8; ++nByte)
        rStrRaw += static_cast<char>(uSize >> (8 * nByte));
    rStrRaw += rRecord.strPath;
    rStrRaw += rRecord.strContent;
}

std::string ArchiveRecords(const std::vector<ArchiveRecord>& vecRecords)
{
    std::string strRaw;
    for (const ArchiveRecord& rRecord : vecRecords)
        AppendArchiveRecord(strRaw, rRecord);
    return strRaw;
}

std::string ZlibCompress(const std::string& strRaw, int nLevel)
{
    // compressBound gives the largest possible output; compress2 lowers uSize to the bytes it
    // used, which the resize keeps.
    uLongf uSize = compressBound(strRaw.size());
    std::string strOut(uSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(strOut.data()), &uSize, reinterpret_cast<const Bytef*>(strRaw.data()),
                  strRaw.size(), nLevel) != Z_OK)
        return std::string();
    strOut.resize(uSize);
    return strOut;
}
