#include "quillmoor/documents/CProductSaveXMLParser.h"

#include "quillmoor/QuillmoorLog.h"

bool CProductSaveXMLParser::ParseSavesDirectory(const CKRString& rStrSavesDirectory, const std::shared_ptr<CProduct>&)
{
    KR_LOG(QUILLMOOR, 1, "Reading this save document is not supported yet: %s", rStrSavesDirectory.c_str());
    return false;
}

bool CProductSaveXMLParser::ParseSavePlayableDirectory(const CKRString& rStrSavesDirectory, const CKRString&, const std::shared_ptr<CProduct>&)
{
    KR_LOG(QUILLMOOR, 1, "Reading this save document is not supported yet: %s", rStrSavesDirectory.c_str());
    return false;
}
