#pragma once
// Signed 64-bit integer text, as CInt does for int.

#include "krcommon/CKRString.h"

#include <cstdint>

class CInt64
{
public:
    static bool ToString(std::int64_t nValue, CKRString& rStrValue);
    // "I64_MIN", "I64_MAX", or the whole text as an optional sign and decimal digits within
    // range. An empty text is refused as a failed check. On failure the value is 0.
    static bool FromString(const CKRString& rStrValue, std::int64_t& rnValue);
    // 7 for a text beginning with "I64_MIN" or "I64_MAX", else the length of its leading integer.
    static int BeginsString(const CKRString& rStrValue);
};
