/*
 * Keeps the client part of a pocket descriptor with its values unchanged, and collects its
 * operations in call order, refusing empty pointers.
 */
#include "quillmoor/pocket/CPD_Client.h"

#include "krcommon/Verify.h"

CPD_Client::CPD_Client(const CKRString& strUserID, std::int32_t nWidth, std::int32_t nHeight, bool bFullscreen,
                       std::int32_t nRefreshRate)
    : m_strUserID(strUserID), m_nWidth(nWidth), m_nHeight(nHeight), m_bFullscreen(bFullscreen),
      m_nRefreshRate(nRefreshRate)
{
}

bool CPD_Client::AppendOperation(const std::shared_ptr<CPD_ClientOper>& spOperation)
{
    if (KR_HANDED_IN_NULL(spOperation))
        return false;
    // GetOperations gives the operations back in this appending order.
    m_vecOperations.push_back(spOperation);
    return true;
}
