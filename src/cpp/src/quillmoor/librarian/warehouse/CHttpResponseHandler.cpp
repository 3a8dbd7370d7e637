/*
 * Enforces the body-size bound shared by every response receiver. Each derived ReceiveData calls
 * CountBytes on a piece before it keeps that piece.
 */
#include "quillmoor/librarian/warehouse/CHttpResponseHandler.h"

#include "krcommon/SaturatingAdd.h"
#include "quillmoor/QuillmoorLog.h"

bool CHttpResponseHandler::CountBytes(std::size_t size)
{
    // The saturating add stops at the maximum instead of wrapping. With a bound of 100, pieces of
    // 60 and then 50 reach 110 and are refused.
    m_uReceived = SaturatingAdd(m_uReceived, size);
    if (m_uMaxBytes != 0 && m_uReceived > m_uMaxBytes)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Response body passed its limit of %llu bytes.",
               static_cast<unsigned long long>(m_uMaxBytes));
        return false;
    }
    return true;
}
