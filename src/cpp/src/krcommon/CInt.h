#pragma once
// Integer text conversion with bounds.

#include "krcommon/CKRString.h"

class CInt
{
public:
    // The decimal text of the value.
    static bool ToString(int nValue, CKRString& rStrValue);
    // "INT_MIN", "INT_MAX", or an optional sign and decimal digits within the int range.
    // Otherwise logs "Couldn't cast '%s' to an int", sets 0 and returns false.
    static bool FromString(const CKRString& rStrValue, int& rnValue);
    // The length of the integer text at the start of the text: 7 for a text beginning with
    // "INT_MIN" or "INT_MAX", else one optional sign and at least one digit (0 when none).
    static int BeginsString(const CKRString& rStrValue);
};

