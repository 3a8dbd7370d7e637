#include "quillmoor/documents/internal/SizeText.h"

#include <charconv>

CKRString SizeToText(std::uint64_t uSize)
{
    return CKRString::FormatString("%llu", static_cast<unsigned long long>(uSize));
}

bool SizeFromText(const CKRString& strText, std::uint64_t& ruSize)
{
    const char* const pEnd = strText.data() + strText.size();
    // from_chars takes no sign for an unsigned value, so "-1" and "+1" fail here.
    std::uint64_t uValue = 0;
    const auto result = std::from_chars(strText.data(), pEnd, uValue);
    if (strText.empty() || result.ec != std::errc() || result.ptr != pEnd)
        return false;
    ruSize = uValue;
    return true;
}
