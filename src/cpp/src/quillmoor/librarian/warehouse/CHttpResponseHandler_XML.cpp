/*
 * Feeds each body piece to the incremental parser by copying it into a buffer the parser hands out
 * and then asking it to parse those bytes.
 */
#include "quillmoor/librarian/warehouse/CHttpResponseHandler.h"

#include "krcommon/CTobbleParser.h"
#include "quillmoor/QuillmoorLog.h"

#include <cstring>

bool CHttpResponseHandler_XML::ReceiveData(CHttpConnection* /*pConnection*/, const void* pvData, std::size_t size)
{
    // An empty piece is accepted without touching the parser or the byte count.
    if (size == 0)
        return true;
    if (KR_HANDED_IN_NULL(pvData) || KR_IS_NULL(m_pParser) || !CountBytes(size))
        return false;
    void* pDestinationBuffer = m_pParser->GetParseBuffer(static_cast<int>(size));
    if (KR_IS_NULL(pDestinationBuffer))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to get buffer for %d bytes.", static_cast<int>(size));
        return false;
    }
    std::memcpy(pDestinationBuffer, pvData, size);
    if (KR_CALL_FAILED(m_pParser->ParseLastBuffer(static_cast<int>(size), false)))
        return false;
    return true;
}
