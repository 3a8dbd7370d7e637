#include "quillmoor/documents/CModPlayableXMLParser.h"

#include "quillmoor/QuillmoorLog.h"

bool CModPlayableXMLParser::ParseModsDirectory(const CKRString& strModsDirectory, const std::shared_ptr<CProduct>&)
{
    KR_LOG(QUILLMOOR, 1, "Reading this save document is not supported yet: %s", strModsDirectory.c_str());
    return false;
}
