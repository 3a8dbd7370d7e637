#pragma once
// Integer text conversion with bounds.

#include "krcommon/CKRString.h"

class CInt
{
public:
    // The decimal text of the value.
    static bool ToString(int nValue, CKRString& rStrValue);
};
