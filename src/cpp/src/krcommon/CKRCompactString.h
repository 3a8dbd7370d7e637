#pragma once
// A one-pointer string: a NUL-terminated copy of the text from the "Compact Str" pool, or null
// for the empty text.

#include <utility>

class CKRCompactString
{
public:
    CKRCompactString() = default;
    explicit CKRCompactString(const char* szText);
    CKRCompactString(const CKRCompactString& other);
    CKRCompactString& operator=(const CKRCompactString& other);
    ~CKRCompactString();

    // A null or empty text leaves no copy. When no block can be had the old text stays.
    void Assign(const char* szText);

    // The text; "" when there is none.
    const char* c_str() const { return m_szString != nullptr ? m_szString : ""; }
    bool IsEmpty() const { return m_szString == nullptr; }
    void swap(CKRCompactString& other) noexcept { std::swap(m_szString, other.m_szString); }

    friend bool operator==(const CKRCompactString& left, const CKRCompactString& right);
    friend bool operator==(const CKRCompactString& left, const char* szRight);
    friend bool operator==(const char* szLeft, const CKRCompactString& right);
    friend bool operator!=(const CKRCompactString& left, const CKRCompactString& right) { return !(left == right); }
    friend bool operator!=(const CKRCompactString& left, const char* szRight) { return !(left == szRight); }
    friend bool operator!=(const char* szLeft, const CKRCompactString& right) { return !(szLeft == right); }

private:
    char* m_szString = nullptr;
};

inline void swap(CKRCompactString& left, CKRCompactString& right) noexcept
{
    left.swap(right);
}
