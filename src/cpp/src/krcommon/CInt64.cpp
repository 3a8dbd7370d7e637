/*
 * Converts a std::int64_t to decimal text with std::to_chars, and back through the I64_MIN/I64_MAX
 * words or ReadWholeInteger, logging failures. BeginsString measures a leading integer with the
 * 64-bit state table.
 */
#include "krcommon/CInt64.h"

#include "krcommon/CStringStateParser.h"
#include "krcommon/TextConstants.h"
#include "krcommon/WholeInteger.h"
#include "krcommon/Verify.h"

#include <charconv>
#include <limits>

bool CInt64::ToString(std::int64_t nValue, CKRString& rStrValue)
{
    // Room for "-9223372036854775808", 20 characters; to_chars writes no NUL.
    char szBuffer[24];
    const auto result = std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), nValue);
    if (result.ec != std::errc())
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Couldn't convert %lld to a string.", static_cast<long long>(nValue));
        rStrValue.clear();
        return false;
    }
    rStrValue.assign(szBuffer, result.ptr);
    return true;
}

bool CInt64::FromString(const CKRString& rStrValue, std::int64_t& rnValue)
{
    // An empty text fails this check before the words or ReadWholeInteger see it.
    if (KR_IS_FALSE(rStrValue.length()))
    {
        rnValue = 0;
        return false;
    }
    if (rStrValue.View() == KR_TEXT_I64_MIN)
    {
        rnValue = std::numeric_limits<std::int64_t>::min();
        return true;
    }
    if (rStrValue.View() == KR_TEXT_I64_MAX)
    {
        rnValue = std::numeric_limits<std::int64_t>::max();
        return true;
    }
    if (!ReadWholeInteger(rStrValue.View(), rnValue))
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Couldn't cast '%s' to an int64", rStrValue.c_str());
        rnValue = 0;
        return false;
    }
    return true;
}

int CInt64::BeginsString(const CKRString& rStrValue)
{
    // When the text begins with either word, only those 7 characters count, whatever follows them.
    if (rStrValue.View().starts_with(KR_TEXT_I64_MIN) || rStrValue.View().starts_with(KR_TEXT_I64_MAX))
        return static_cast<int>(KR_TEXT_I64_MIN.length());
    return CStringStateParser(CStringStateTable::GetInt64Table()).TestString(rStrValue);
}
