#pragma once
// Boolean text: "true" and "false", read without regard to case.

#include "krcommon/CKRString.h"

class CBool
{
public:
    static CKRString ToString(bool bValue);
    // True exactly when the lower-cased text is "true"; anything else is false, unreported.
    static bool FromString(const CKRString& strValue);
    // On the lower-cased text: 4 when it begins with "true", 5 with "false", otherwise 0.
    static int BeginsString(const CKRString& strValue);
};
