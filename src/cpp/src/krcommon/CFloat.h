#pragma once
// Single-precision float text.

#include "krcommon/CKRString.h"

class CFloat
{
public:
    // The largest finite float and its negative.
    static constexpr float ms_fMaxValue = 3.4028235e38f;
    static constexpr float ms_fMinValue = -3.4028235e38f;

    // "E" and "PI" give the constants; any other text is read as the C library's "%g" reads it
    // in the C locale, whatever locale the process has. A text that conversion cannot read gives
    // 0. Reports nothing.
    static float FromString(const CKRString& strValue);
    // "%.12g" for a value with a fractional part, "%.1f" otherwise (2 gives "2.0"), as in the C
    // locale.
    static CKRString ToString(float fValue);
    // 1 for a text beginning with "E", 2 for "PI", else the length of its leading float.
    static int BeginsString(const CKRString& strValue);

    static bool IsNaN(float fValue);
    // Returns the fractional part and stores the integral part, both with the value's sign.
    static float SplitFraction(float fValue, float& rfIntegral);
};
