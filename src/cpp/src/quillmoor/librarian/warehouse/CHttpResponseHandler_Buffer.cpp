/*
 * Collects a response body in a growing buffer that is kept NUL-terminated after the used bytes,
 * and hands it back as a string.
 */
#include "quillmoor/librarian/warehouse/CHttpResponseHandler.h"

#include "quillmoor/QuillmoorLog.h"

#include <cstring>

bool CHttpResponseHandler_Buffer::ReceiveData(CHttpConnection* /*pConnection*/, const void* pvData, std::size_t size)
{
    if (size == 0)
        return true;
    if (KR_HANDED_IN_NULL(pvData) || !CountBytes(size))
        return false;
    // The extra byte holds the terminator written after the data.
    const std::size_t nNeeded = m_nUsed + size + 1;
    if (m_vecBuffer.size() < nNeeded)
    {
        // Once data exists the buffer doubles, and the first piece is sized exactly. With 10 bytes
        // used in a 16-byte buffer, 20 more need 31 bytes, and doubling gives 32.
        std::size_t nNewSize = m_nUsed > 0 ? m_vecBuffer.size() * 2 : nNeeded;
        if (nNewSize < nNeeded)
            nNewSize = nNeeded;
        m_vecBuffer.resize(nNewSize);
    }
    std::memcpy(m_vecBuffer.data() + m_nUsed, pvData, size);
    m_nUsed += size;
    m_vecBuffer[m_nUsed] = '\0';
    return true;
}

bool CHttpResponseHandler_Buffer::GetResponse(CKRString& rStrResponse)
{
    // Copies only the used bytes, never the terminator.
    rStrResponse.assign(m_vecBuffer.data(), m_nUsed);
    return true;
}
