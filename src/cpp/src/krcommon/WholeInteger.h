#pragma once
// Reads a whole text as one decimal integer: an optional sign, then digits, in range. The same
// whatever C or C++ locale the process has (a host may set one that groups thousands, which
// stream-based readers would then take: "1.000" as 1000).

#include <charconv>
#include <string_view>

template <typename TInteger>
bool ReadWholeInteger(std::string_view svText, TInteger& rnValue)
{
    // from_chars takes a minus of its own but no plus.
    if (svText.size() > 1 && svText.front() == '+' && svText[1] != '-')
        svText.remove_prefix(1);
    const char* const pEnd = svText.data() + svText.size();
    const auto result = std::from_chars(svText.data(), pEnd, rnValue);
    return result.ec == std::errc() && result.ptr == pEnd;
}
