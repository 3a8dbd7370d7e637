#include "krcommon/CFloat.h"

#include "krcommon/CStringStateParser.h"
#include "krcommon/TextConstants.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr float kE = 2.7182817f;
constexpr float kPi = 3.1415927f;

} // namespace

float CFloat::FromString(const CKRString& strValue)
{
    if (strValue.View() == KR_TEXT_E)
        return kE;
    if (strValue.View() == KR_TEXT_PI)
        return kPi;
    float fValue = 0.0f;
    if (std::sscanf(strValue.c_str(), "%g", &fValue) != 1)
        return 0.0f;
    return fValue;
}

CKRString CFloat::ToString(float fValue)
{
    char szBuffer[128];
    float fIntegral = 0.0f;
    if (SplitFraction(fValue, fIntegral) != 0.0f)
        std::snprintf(szBuffer, sizeof(szBuffer), "%.12g", static_cast<double>(fValue));
    else
        std::snprintf(szBuffer, sizeof(szBuffer), "%.1f", static_cast<double>(fValue));
    return CKRString(szBuffer);
}

int CFloat::BeginsString(const CKRString& strValue)
{
    if (strValue.View().starts_with(KR_TEXT_E))
        return static_cast<int>(KR_TEXT_E.length());
    if (strValue.View().starts_with(KR_TEXT_PI))
        return static_cast<int>(KR_TEXT_PI.length());
    return CStringStateParser(CStringStateTable::GetFloatTable()).TestString(strValue);
}

bool CFloat::IsNaN(float fValue)
{
    // The magnitude bits lie above those of infinity.
    return (std::bit_cast<std::uint32_t>(fValue) & 0x7FFFFFFFu) > 0x7F800000u;
}

float CFloat::SplitFraction(float fValue, float& rfIntegral)
{
    return std::modf(fValue, &rfIntegral);
}
