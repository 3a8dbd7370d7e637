#pragma once
// Small text helpers shared by the readers of proxy settings and URLs (ASCII only: host names
// and schemes in these texts are compared without case, the rest is left alone).

#include "krcommon/CKRString.h"

#include <cstdint>
#include <string_view>

// Without leading and trailing blanks, tabs, CRs and LFs.
std::string_view TrimProxyText(std::string_view sv);
char LowerAscii(char c);
void ToLowerAscii(CKRString& str);
bool EqualsIgnoringAsciiCase(std::string_view svA, std::string_view svB);
// Decimal digits only, 0 to 65535.
bool ParsePortNumber(std::string_view svPort, std::uint16_t& rPort);
