#include "quillmoor/documents/CChunkArchiveReader.h"

#include "quillmoor/QuillmoorLog.h"

bool CChunkArchiveReader::Extract(const CKRString& rStrArchivePath, const CKRString& /*rStrDestinationDir*/,
                                  const std::shared_ptr<CChunk>& /*spChunk*/, CChangeProgress* /*pProgress*/)
{
    // The archive format reader is not built yet; nothing is written.
    KR_LOG(QUILLMOOR, 1, "Reading chunk archives is not supported yet: %s", rStrArchivePath.c_str());
    return false;
}
