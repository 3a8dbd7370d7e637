#pragma once
// Packs every regular file below a folder into one stream, and unpacks such a stream into a
// folder again: the format of the failed-save file. Per file: the relative path ("/"
// separators) as a length-prefixed UTF-8 string, the size and a reserved 0 (unsigned 32-bit
// little-endian), then one complete bzip2 stream of the file's bytes. No header, no count.
// Neither side removes what it wrote before a failure.

#include "krcommon/CDataConsumer.h"
#include "krcommon/CDataProducer.h"
#include "krcommon/CKRString.h"

class CFileCompressor
{
public:
    // Files of 4 GiB or more cannot be stored; a folder that cannot be listed fails the packing.
    static bool CompressFilesInDir(const CKRString& rStrDirectory, CDataConsumer* pConsumer);
    // The folder is removed first when it exists. A record whose path would leave the folder,
    // or would be written through a symbolic link below it, fails the unpacking there.
    static bool DecompressFilesToDir(const CKRString& rStrDirectory, CDataProducer* pProducer);
};
