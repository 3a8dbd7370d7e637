#include "krcommon/CInt.h"

#include <charconv>

bool CInt::ToString(int nValue, CKRString& rStrValue)
{
    char szBuffer[16];
    const auto result = std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), nValue);
    rStrValue.assign(szBuffer, result.ptr);
    return true;
}
