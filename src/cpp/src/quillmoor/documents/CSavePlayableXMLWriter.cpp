#include "quillmoor/documents/CSavePlayableXMLWriter.h"

#include "quillmoor/QuillmoorLog.h"

bool CSavePlayableXMLWriter::WriteSavesDirectory(const CProduct*, const CKRString& rStrDirectory)
{
    KR_LOG(QUILLMOOR, 1, "Writing saves is not supported yet: %s", rStrDirectory.c_str());
    return false;
}
