#pragma once
// The system's one text type: a byte string holding UTF-8 by convention, converting to and
// from UTF-16 at the edges. Up to 15 bytes live inside the object; longer text comes from
// the "CKRString" pool.

#include "krcommon/CKRCharAllocator.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using KRStringBase = std::basic_string<char, std::char_traits<char>, CKRCharAllocator<char>>;

// The whitespace set used when text is trimmed: blank, line feed, tab, carriage return.
extern const char* const KR_WHITESPACE;

class CKRString : public KRStringBase
{
public:
    using KRStringBase::KRStringBase;
    using KRStringBase::operator=;

    CKRString() = default;
    CKRString(const KRStringBase& str) : KRStringBase(str) {}
    CKRString(KRStringBase&& str) noexcept : KRStringBase(std::move(str)) {}
    CKRString(std::string_view sv) : KRStringBase(sv.data(), sv.size()) {}
    // Built from a standard string, the text keeps only its valid UTF-8 prefix up to the
    // first NUL, as AssignUTF8 does.
    explicit CKRString(const std::string& str);

    static CKRString FromAscii(const char* szText);
    static CKRString FromUTF8(const char* pBytes, std::size_t nCount);
    static CKRString FromUCS2(const char16_t* szWide);
    static CKRString FromUCS2(const char16_t* pWide, std::size_t nCount);
    static CKRString FromWide(const std::u16string& strWide);

    static CKRString FormatString(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
    static CKRString FormatStringV(const char* szFormat, va_list args) __attribute__((format(printf, 1, 0)));

    // Replaces the text with the valid UTF-8 prefix of the bytes, ending at the first NUL.
    void AssignUTF8(const char* pBytes, std::size_t nCount);

    std::u16string GetWide() const;
    void GetWide(std::vector<std::uint16_t>& vecUnits) const;
    std::string ToStdString() const { return std::string(data(), size()); }
    std::string_view View() const { return std::string_view(data(), size()); }

    // Converters that hold a NUL-terminated copy for C interfaces.
    class ToUCS2
    {
    public:
        explicit ToUCS2(const CKRString& str);
        const char16_t* Get() const { return m_strWide.c_str(); }
        operator const char16_t*() const { return Get(); }

    private:
        std::u16string m_strWide;
    };

    class ToUTF8
    {
    public:
        explicit ToUTF8(const CKRString& str);
        const char* Get() const { return m_strBytes.c_str(); }
        operator const char*() const { return Get(); }

    private:
        std::string m_strBytes;
    };

    using ToAscii = ToUTF8;
};

// The pieces of the text between occurrences of the whole delimiter, empty pieces kept.
std::vector<CKRString> SplitString(const CKRString& strText, const CKRString& strDelimiter);

// "%lluB", "%.2fKB", "%.2fMB" or "%.2fGB".
std::string FormatByteSize(std::uint64_t uBytes);

// Length of the valid UTF-8 prefix (U+FFFE and U+FFFF count as invalid).
std::size_t KRValidUTF8PrefixLength(const char* pBytes, std::size_t nCount);

template <>
struct std::hash<CKRString>
{
    std::size_t operator()(const CKRString& str) const noexcept
    {
        return std::hash<std::string_view>()(str.View());
    }
};
