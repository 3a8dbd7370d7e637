#pragma once
// Single-precision float text.

#include "krcommon/CKRString.h"

class CFloat
{
public:
    // "E" and "PI" give the constants; any other text is read with the C library's "%g".
    static float FromString(const CKRString& strValue);
};
