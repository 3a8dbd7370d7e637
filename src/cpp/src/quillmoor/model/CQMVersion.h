#pragma once
// A dotted version of any number of components. The text is kept exactly as given; each
// component keeps its text and, when it is a plain non-negative integer, its number.
// Components compare numerically when both are numbers, as text when neither is, and a text
// component sorts below any number.

#include "krcommon/CKRString.h"

#include <memory>

class CQMVersion
{
public:
    CQMVersion() = default;
    // An empty text gives no components; otherwise the text is split at every "." and empty
    // pieces are kept ("1..2" has three components).
    explicit CQMVersion(const CKRString& strVersion);
    CQMVersion(const CQMVersion& other);
    CQMVersion& operator=(const CQMVersion& other);
    ~CQMVersion();

    // The running software's version, "2.8.0.0".
    static CQMVersion GetCurrentVersion();

    const CKRString& ToString() const { return m_strVersion; }
    int GetComponentCount() const { return m_nComponentCount; }
    // The component's number, or -1 when it is not a plain non-negative integer.
    int GetComponentValue(int nIndex) const { return m_aComponents[static_cast<std::size_t>(nIndex)].m_nNumericValue; }
    const CKRString& GetComponentText(int nIndex) const { return m_aComponents[static_cast<std::size_t>(nIndex)].m_strText; }

    // Versions that differ only in how equal numbers are written ("1.0" and "1.00") order
    // neither way, yet are not equal.
    bool operator<(const CQMVersion& other) const;
    bool operator>(const CQMVersion& other) const { return other < *this; }
    bool operator<=(const CQMVersion& other) const { return !(*this > other); }
    bool operator>=(const CQMVersion& other) const { return !(*this < other); }
    // Same count and, at every position, the same number and the same text.
    bool operator==(const CQMVersion& other) const;
    bool operator!=(const CQMVersion& other) const { return !(*this == other); }

private:
    struct Component
    {
        int m_nNumericValue = -1;
        CKRString m_strText;
    };

    void Copy(const CQMVersion& other);
    void FreeComponents();

    CKRString m_strVersion;
    int m_nComponentCount = 0;
    std::unique_ptr<Component[]> m_aComponents;
};
