#include "quillmoor/documents/CSavePlayableXMLParser.h"

#include "quillmoor/QuillmoorLog.h"

bool CSavePlayableXMLParser::ParseSavesDirectory(const CKRString& strSavesDirectory, const std::shared_ptr<CProduct>&)
{
    KR_LOG(QUILLMOOR, 1, "Reading this save document is not supported yet: %s", strSavesDirectory.c_str());
    return false;
}
