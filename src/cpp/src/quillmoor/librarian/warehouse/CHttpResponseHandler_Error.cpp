#include "quillmoor/librarian/warehouse/CHttpResponseHandler.h"

#include "quillmoor/QuillmoorLog.h"

void CHttpResponseHandler_Error::LogResponse(int nStatus, const CKRString& rStrURL)
{
    KR_LOG(QUILLMOOR, 1, "Got response %d when requesting: %s", nStatus, rStrURL.c_str());
    KR_LOG(QUILLMOOR, 7, "Headers:");
    for (const CKRString& strHeader : m_vecHeaders)
        KR_LOG(QUILLMOOR, 7, "  %s", strHeader.c_str());
    CKRString strBody;
    GetResponse(strBody);
    KR_LOG(QUILLMOOR, 7, "Body:");
    for (const CKRString& strLine : SplitString(strBody, "\n"))
        KR_LOG(QUILLMOOR, 7, "%s", strLine.c_str());
}
