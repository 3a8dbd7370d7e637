/*
 * The conversion paths turn the UTF-8 bytes a CKRString holds into UTF-16 and back, keeping only
 * the longest prefix that converts and stopping at the first NUL. KRValidUTF8PrefixLength and
 * ValidUTF16PrefixLength measure those prefixes. UTF8PrefixToWide feeds GetWide and ToUCS2, while
 * the From* factories and AssignUTF8 fill a string. Bad input is cut rather than rejected, with a
 * log line or a stdout message on some paths. FormatString builds text through a fixed 2048-byte
 * buffer, and SplitString and FormatByteSize build on these.
 */
#include "krcommon/CKRString.h"

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"

#include <utf8cpp/utf8.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

const char* const KR_WHITESPACE = " \n\t\r";

namespace {

// Output of FormatString is cut to 2047 bytes plus the terminating NUL.
constexpr std::size_t FORMAT_BUFFER_SIZE = 2048;

bool IsNonCharacter(char16_t cUnit)
{
    // Only these two units count; other noncharacters pass.
    return cUnit == 0xFFFE || cUnit == 0xFFFF;
}

// Length of the UTF-16 prefix that converts: no unpaired surrogate, no U+FFFE or U+FFFF.
std::size_t ValidUTF16PrefixLength(const char16_t* pWide, std::size_t nCount)
{
    std::size_t i = 0;
    while (i < nCount)
    {
        const char16_t c = pWide[i];
        // A low surrogate met here has no high surrogate before it, so the prefix ends at it.
        if (IsNonCharacter(c) || (c >= 0xDC00 && c <= 0xDFFF))
            break;
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            // A high surrogate needs a low one right after it; e.g. {0x41, 0xD800, 0x42} stops at
            // i = 1 and returns 1, and a high surrogate as the last unit also ends the prefix.
            if (i + 1 >= nCount || pWide[i + 1] < 0xDC00 || pWide[i + 1] > 0xDFFF)
                break;
            i += 2;
            continue;
        }
        ++i;
    }
    return i;
}

std::u16string UTF8PrefixToWide(const char* pBytes, std::size_t nCount, bool* pbComplete)
{
    // Measures only up to the first NUL, or nCount if there is none, so bytes after an embedded
    // NUL never convert and do not make the result incomplete.
    const std::size_t nNul = std::find(pBytes, pBytes + nCount, '\0') - pBytes;
    const std::size_t nValid = KRValidUTF8PrefixLength(pBytes, nNul);
    if (pbComplete)
        *pbComplete = nValid == nNul;
    std::u16string strWide;
    // The unchecked converter relies on the bytes having been measured as valid just above.
    utf8::unchecked::utf8to16(pBytes, pBytes + nValid, std::back_inserter(strWide));
    return strWide;
}

} // namespace

std::size_t KRValidUTF8PrefixLength(const char* pBytes, std::size_t nCount)
{
    const char* const pEnd = pBytes + nCount;
    // Offset of the first byte utf8cpp rejects, or nCount when all of them are well formed.
    std::size_t nValid = utf8::find_invalid(pBytes, pEnd) - pBytes;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF; 0xEF only ever starts a sequence.
    for (std::size_t i = 0; i + 2 < nValid; ++i)
    {
        // Masking with 0xFE matches both 0xBE and 0xBF; e.g. bytes 41 EF BF BF give 4 from
        // find_invalid and then 1 here.
        if (static_cast<unsigned char>(pBytes[i]) == 0xEF && static_cast<unsigned char>(pBytes[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(pBytes[i + 2]) & 0xFE) == 0xBE)
        {
            nValid = i;
            break;
        }
    }
    return nValid;
}

CKRString::CKRString(const std::string& str)
{
    AssignUTF8(str.data(), str.size());
}

CKRString CKRString::FromAscii(const char* szText)
{
    if (szText == nullptr)
    {
        std::fputs("FromAscii - Handed in NULL ASCII string", stdout);
        return CKRString();
    }
    // Copies up to the first NUL with no UTF-8 check.
    return CKRString(szText);
}

CKRString CKRString::FromUTF8(const char* pBytes, std::size_t nCount)
{
    if (pBytes == nullptr)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "CKRString::FromUTF8 - Handed in NULL UTF8 string");
        return CKRString();
    }
    // A zero count is logged as an error and gives an empty string even for a non-null pointer.
    if (nCount == 0)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "CKRString::FromUTF8 - Tried to convert an empty string.");
        return CKRString();
    }
    // Invalid bytes are only logged; the result still keeps the valid prefix through AssignUTF8.
    if (KRValidUTF8PrefixLength(pBytes, nCount) != nCount)
        KR_LOG(KRCOMMON, LVL_ERROR, "Invalid UTF-8 encoding detected.");
    CKRString strResult;
    strResult.AssignUTF8(pBytes, nCount);
    return strResult;
}

void CKRString::AssignUTF8(const char* pBytes, std::size_t nCount)
{
    std::size_t nLength = KRValidUTF8PrefixLength(pBytes, nCount);
    // The NUL search runs inside the valid prefix, so the length is whichever of the two ends
    // first.
    nLength = std::find(pBytes, pBytes + nLength, '\0') - pBytes;
    assign(pBytes, nLength);
}

CKRString CKRString::FromUCS2(const char16_t* szWide)
{
    if (szWide == nullptr)
    {
        std::fputs("FromUCS2 - Handed in NULL ASCII string", stdout);
        return CKRString();
    }
    return FromUCS2(szWide, std::char_traits<char16_t>::length(szWide));
}

CKRString CKRString::FromUCS2(const char16_t* pWide, std::size_t nCount)
{
    if (pWide == nullptr)
        return CKRString();
    // Cuts at the first NUL within nCount, then silently drops everything from the first unit that
    // cannot convert.
    nCount = std::find(pWide, pWide + nCount, u'\0') - pWide;
    const std::size_t nValid = ValidUTF16PrefixLength(pWide, nCount);
    CKRString strResult;
    utf8::unchecked::utf16to8(pWide, pWide + nValid, std::back_inserter(strResult));
    return strResult;
}

CKRString CKRString::FromWide(const std::u16string& strWide)
{
    // Going through c_str means the copy ends at the first embedded NUL of strWide.
    return FromUCS2(strWide.c_str());
}

std::u16string CKRString::GetWide() const
{
    bool bComplete = true;
    std::u16string strWide = UTF8PrefixToWide(data(), size(), &bComplete);
    // Still returns the converted prefix; only the stdout message marks the loss.
    if (!bComplete)
        std::fputs("Couldn't convert string.", stdout);
    return strWide;
}

void CKRString::GetWide(std::vector<std::uint16_t>& vecUnits) const
{
    // Silent on truncation; each char16_t unit becomes one uint16_t.
    const std::u16string strWide = UTF8PrefixToWide(data(), size(), nullptr);
    vecUnits.assign(strWide.begin(), strWide.end());
}

CKRString::ToUCS2::ToUCS2(const CKRString& str)
{
    bool bComplete = true;
    m_strWide = UTF8PrefixToWide(str.data(), str.size(), &bComplete);
    if (!bComplete)
        KR_LOG(KRCOMMON, LVL_ERROR, "Couldn't convert entire string");
}

// Copied through c_str, so the bytes end at the first NUL the string holds.
CKRString::ToUTF8::ToUTF8(const CKRString& str) : m_strBytes(str.c_str())
{
}

CKRString CKRString::FormatString(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    CKRString strResult = FormatStringV(szFormat, args);
    va_end(args);
    return strResult;
}

CKRString CKRString::FormatStringV(const char* szFormat, va_list args)
{
    char szBuffer[FORMAT_BUFFER_SIZE];
    // Writes at most 2047 characters and a NUL; longer output is cut, and the return value is not
    // used.
    std::vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    szBuffer[FORMAT_BUFFER_SIZE - 1] = '\0';
    // The cast picks the inherited C-string constructor, which copies up to the NUL without the
    // UTF-8 trim of the std::string constructor.
    return CKRString(static_cast<const char*>(szBuffer));
}

std::vector<CKRString> SplitString(const CKRString& strText, const CKRString& strDelimiter)
{
    std::vector<CKRString> vecPieces;
    // With an empty delimiter the whole text is the only piece.
    if (strDelimiter.empty())
    {
        vecPieces.push_back(strText);
        return vecPieces;
    }
    std::size_t nStart = 0;
    for (;;)
    {
        const std::size_t nFound = strText.find(strDelimiter, nStart);
        if (nFound == CKRString::npos)
            break;
        vecPieces.push_back(strText.substr(nStart, nFound - nStart));
        // Searching resumes after the whole delimiter; e.g. "a,,b" split on "," yields "a", "" and
        // "b".
        nStart = nFound + strDelimiter.size();
    }
    // The tail after the last delimiter is always added, so empty text yields one empty piece.
    vecPieces.push_back(strText.substr(nStart));
    return vecPieces;
}

std::string FormatByteSize(std::uint64_t uBytes)
{
    CKRString strText;
    // Units step by powers of 1024: 1023 gives "1023B", 1536 gives "1.50KB", 1048576 gives
    // "1.00MB".
    if (uBytes < 1024)
        strText = CKRString::FormatString("%lluB", static_cast<unsigned long long>(uBytes));
    else if (uBytes < (1ULL << 20))
        strText = CKRString::FormatString("%.2fKB", static_cast<double>(static_cast<float>(uBytes) / 1024.0f));
    else if (uBytes < (1ULL << 30))
        strText = CKRString::FormatString("%.2fMB", static_cast<double>(static_cast<float>(uBytes) / 1048576.0f));
    else
        strText = CKRString::FormatString("%.2fGB", static_cast<double>(static_cast<float>(uBytes) / 1073741824.0f));
    return strText.ToStdString();
}
