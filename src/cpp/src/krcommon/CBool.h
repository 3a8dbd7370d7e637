#pragma once
// Boolean text, read without regard to case.

#include "krcommon/CKRString.h"

class CBool
{
public:
    // True exactly when the lower-cased text is "true".
    static bool FromString(const CKRString& strValue);
};
