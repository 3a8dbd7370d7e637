#pragma once
// The client part of a pocket descriptor: the local client's user, window and its operations.
// The values are kept as given; the document reader checks their ranges.

#include "quillmoor/pocket/CPD_Operations.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPD_Client
{
public:
    CPD_Client(const CKRString& strUserID, std::int32_t nWidth, std::int32_t nHeight, bool bFullscreen,
               std::int32_t nRefreshRate);

    // False after the report for an empty pointer.
    bool AppendOperation(const std::shared_ptr<CPD_ClientOper>& spOperation);

    const CKRString& GetUserID() const { return m_strUserID; }
    std::int32_t GetWidth() const { return m_nWidth; }
    std::int32_t GetHeight() const { return m_nHeight; }
    bool IsFullscreen() const { return m_bFullscreen; }
    // 0 when none was given.
    std::int32_t GetRefreshRate() const { return m_nRefreshRate; }
    const std::vector<std::shared_ptr<CPD_ClientOper>>& GetOperations() const { return m_vecOperations; }

private:
    CKRString m_strUserID;
    std::int32_t m_nWidth;
    std::int32_t m_nHeight;
    bool m_bFullscreen;
    std::int32_t m_nRefreshRate;
    std::vector<std::shared_ptr<CPD_ClientOper>> m_vecOperations;
};
