#include "krcommon/CKRCompactString.h"

#include "krcommon/CMemPool.h"
#include "krcommon/Verify.h"

#include <cstring>
#include <new>

namespace {

// Made on first use and never destroyed: compact strings may be destroyed during static
// destruction.
CMemPool* CompactStringPool()
{
    static CMemPool* const s_pPool = new (std::nothrow) CMemPool("Compact Str");
    return s_pPool;
}

// A null pointer counts as the empty text.
bool SameText(const char* szLeft, const char* szRight)
{
    return std::strcmp(szLeft != nullptr ? szLeft : "", szRight != nullptr ? szRight : "") == 0;
}

} // namespace

CKRCompactString::CKRCompactString(const char* szText)
{
    Assign(szText);
}

CKRCompactString::CKRCompactString(const CKRCompactString& other)
{
    Assign(other.m_szString);
}

CKRCompactString& CKRCompactString::operator=(const CKRCompactString& other)
{
    Assign(other.m_szString);
    return *this;
}

CKRCompactString::~CKRCompactString()
{
    Assign(nullptr);
}

void CKRCompactString::Assign(const char* szText)
{
    if (szText == nullptr || szText[0] == '\0')
    {
        if (m_szString != nullptr)
            CompactStringPool()->Free(m_szString);
        m_szString = nullptr;
        return;
    }

    // Copied before the old block goes back, so a string may be assigned its own text.
    const std::size_t uLength = std::strlen(szText);
    CMemPool* pPool = CompactStringPool();
    char* szNewString = pPool != nullptr ? static_cast<char*>(pPool->Alloc(uLength + 1)) : nullptr;
    if (KR_CREATION_FAILED(szNewString))
        return;
    std::memcpy(szNewString, szText, uLength + 1);
    if (m_szString != nullptr)
        pPool->Free(m_szString);
    m_szString = szNewString;
}

bool operator==(const CKRCompactString& left, const CKRCompactString& right)
{
    return SameText(left.m_szString, right.m_szString);
}

bool operator==(const CKRCompactString& left, const char* szRight)
{
    return SameText(left.m_szString, szRight);
}

bool operator==(const char* szLeft, const CKRCompactString& right)
{
    return SameText(szLeft, right.m_szString);
}
