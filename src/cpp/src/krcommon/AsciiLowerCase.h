#pragma once
// Lower-cases the letters A to Z and nothing else. std::tolower follows the process's locale,
// which a host or an extension may set: under a Turkish one 'I' stays 'I', and under a
// single-byte one the bytes of a UTF-8 letter change. Texts compared or hashed across programs
// must fold the same in each.

#include "krcommon/CKRString.h"

constexpr char AsciiLower(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

inline CKRString AsciiLowerCased(const CKRString& strText)
{
    CKRString strLower = strText;
    for (char& ch : strLower)
        ch = AsciiLower(ch);
    return strLower;
}
