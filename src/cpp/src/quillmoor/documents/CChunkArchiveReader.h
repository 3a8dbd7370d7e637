#pragma once
// Unpacks a chunk archive into a folder and lists the files written in the chunk.

#include "krcommon/CKRString.h"

#include <memory>

class CChangeProgress;
class CChunk;

class CChunkArchiveReader
{
public:
    // True when every file of the archive was written below the destination folder and added
    // to the chunk; pProgress, when given, counts the bytes written.
    static bool Extract(const CKRString& rStrArchivePath, const CKRString& rStrDestinationDir,
                        const std::shared_ptr<CChunk>& spChunk, CChangeProgress* pProgress);
};
