/*
 * Logs a failed answer: the status and URL as an error, then each stored header and each body line
 * at info level, every one passed through PeerTextForLog.
 */
#include "quillmoor/librarian/warehouse/CHttpResponseHandler.h"

#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"

void CHttpResponseHandler_Error::LogResponse(int nStatus, const CKRString& rStrURL)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Got response %d when requesting: %s", nStatus, rStrURL.c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Headers:");
    for (const CKRString& strHeader : m_vecHeaders)
        KR_LOG(QUILLMOOR, LVL_INFO, "  %s", PeerTextForLog(strHeader.View()).c_str());
    // The body comes from the buffer base, so it was held to the same byte bound.
    CKRString strBody;
    GetResponse(strBody);
    KR_LOG(QUILLMOOR, LVL_INFO, "Body:");
    for (const CKRString& strLine : SplitString(strBody, "\n"))
        KR_LOG(QUILLMOOR, LVL_INFO, "%s", PeerTextForLog(strLine.View()).c_str());
}
