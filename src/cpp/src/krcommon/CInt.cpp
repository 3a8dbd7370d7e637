/*
 * Converts an int to decimal text with std::to_chars, and back through the INT_MIN/INT_MAX words
 * or ReadWholeInteger; failures are logged and leave 0 or an empty text. BeginsString measures a
 * leading integer with the int state table, and GetOrdinalSuffix picks an English suffix.
 */
#include "krcommon/CInt.h"

#include "krcommon/CLogger.h"
#include "krcommon/CStringStateParser.h"
#include "krcommon/LogChannels.h"
#include "krcommon/TextConstants.h"
#include "krcommon/WholeInteger.h"

#include <charconv>
#include <limits>

bool CInt::ToString(int nValue, CKRString& rStrValue)
{
    // Room for "-2147483648", 11 characters; to_chars writes no NUL, so the text is built from the
    // returned range.
    char szBuffer[16];
    const auto result = std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), nValue);
    if (result.ec != std::errc())
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Couldn't convert %d to a string.", nValue);
        rStrValue.clear();
        return false;
    }
    rStrValue.assign(szBuffer, result.ptr);
    return true;
}

bool CInt::FromString(const CKRString& rStrValue, int& rnValue)
{
    if (rStrValue.View() == KR_TEXT_INT_MIN)
    {
        rnValue = std::numeric_limits<int>::min();
        return true;
    }
    if (rStrValue.View() == KR_TEXT_INT_MAX)
    {
        rnValue = std::numeric_limits<int>::max();
        return true;
    }
    if (!ReadWholeInteger(rStrValue.View(), rnValue))
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Couldn't cast '%s' to an int", rStrValue.c_str());
        rnValue = 0;
        return false;
    }
    return true;
}

int CInt::BeginsString(const CKRString& rStrValue)
{
    if (rStrValue.empty())
        return 0;
    if (rStrValue.View().starts_with(KR_TEXT_INT_MIN) || rStrValue.View().starts_with(KR_TEXT_INT_MAX))
        return static_cast<int>(KR_TEXT_INT_MIN.length());
    return CStringStateParser(CStringStateTable::GetIntTable()).TestString(rStrValue);
}

const char* GetOrdinalSuffix(int nValue)
{
    // Example: 112 gives 12 and so "th"; 23 gives 23, then 3, so "rd". A negative value leaves
    // negative remainders, which fall through to "th".
    const int nLastTwo = nValue % 100;
    if (nLastTwo >= 10 && nLastTwo <= 19)
        return "th";
    switch (nValue % 10)
    {
    case 1:
        return "st";
    case 2:
        return "nd";
    case 3:
        return "rd";
    default:
        return "th";
    }
}
