/*
 * ASCII-only helpers shared by the URL and proxy readers. They trim blanks, lowercase and compare
 * without case for A to Z only, and read port numbers strictly in decimal.
 */
#include "krsrc/chromium/ProxyText.h"

#include <algorithm>
#include <charconv>

std::string_view TrimProxyText(std::string_view sv)
{
    const std::size_t nFirst = sv.find_first_not_of(" \t\r\n");
    if (nFirst == std::string_view::npos)
        return std::string_view();
    // For example, " \tproxy:80\r\n" becomes "proxy:80". A text made only of blanks gives an empty
    // view.
    return sv.substr(nFirst, sv.find_last_not_of(" \t\r\n") - nFirst + 1);
}

char LowerAscii(char c)
{
    // Any byte outside A to Z, including UTF-8 bytes, is returned unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void ToLowerAscii(CKRString& str)
{
    std::transform(str.begin(), str.end(), str.begin(), LowerAscii);
}

bool EqualsIgnoringAsciiCase(std::string_view svA, std::string_view svB)
{
    return svA.size() == svB.size() &&
           std::equal(svA.begin(), svA.end(), svB.begin(), [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

bool ParsePortNumber(std::string_view svPort, std::uint16_t& rPort)
{
    unsigned int uPort = 0;
    const char* pEnd = svPort.data() + svPort.size();
    const auto result = std::from_chars(svPort.data(), pEnd, uPort);
    // from_chars takes no sign or leading blank, and the whole text must be consumed. So "+80", "
    // 80", "80x", "" and "70000" are all refused, as is any value too large for unsigned int.
    if (svPort.empty() || result.ec != std::errc() || result.ptr != pEnd || uPort > 65535)
        return false;
    rPort = static_cast<std::uint16_t>(uPort);
    return true;
}
