#include "krcommon/CInt.h"

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"

#include <charconv>

namespace {

constexpr int INT_MIN_VALUE = -2147483647 - 1;
constexpr int INT_MAX_VALUE = 2147483647;

} // namespace

bool CInt::ToString(int nValue, CKRString& rStrValue)
{
    char szBuffer[16];
    const auto result = std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), nValue);
    rStrValue.assign(szBuffer, result.ptr);
    return true;
}

bool CInt::FromString(const CKRString& rStrValue, int& rnValue)
{
    if (rStrValue == "INT_MIN")
    {
        rnValue = INT_MIN_VALUE;
        return true;
    }
    if (rStrValue == "INT_MAX")
    {
        rnValue = INT_MAX_VALUE;
        return true;
    }
    // from_chars takes no '+'; a sign followed by another sign is no number.
    const char* pBegin = rStrValue.data();
    const char* const pEnd = pBegin + rStrValue.size();
    if (pBegin != pEnd && *pBegin == '+' && pBegin + 1 != pEnd && pBegin[1] != '-')
        ++pBegin;
    int nValue = 0;
    const auto result = std::from_chars(pBegin, pEnd, nValue);
    if (rStrValue.empty() || result.ec != std::errc() || result.ptr != pEnd)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Couldn't cast '%s' to an int", rStrValue.c_str());
        rnValue = 0;
        return false;
    }
    rnValue = nValue;
    return true;
}

int CInt::BeginsString(const CKRString& rStrValue)
{
    if (rStrValue.rfind("INT_MIN", 0) == 0 || rStrValue.rfind("INT_MAX", 0) == 0)
        return 7;
    std::size_t nPos = 0;
    if (nPos < rStrValue.size() && (rStrValue[nPos] == '+' || rStrValue[nPos] == '-'))
        ++nPos;
    const std::size_t nDigitsStart = nPos;
    while (nPos < rStrValue.size() && rStrValue[nPos] >= '0' && rStrValue[nPos] <= '9')
        ++nPos;
    return nPos == nDigitsStart ? 0 : static_cast<int>(nPos);
}
