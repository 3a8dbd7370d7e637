#include "krcommon/CFloat.h"

#include "krcommon/AsciiLowerCase.h"
#include "krcommon/CStringStateParser.h"
#include "krcommon/TextConstants.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace {

constexpr float kE = 2.7182817f;
constexpr float kPi = 3.1415927f;

// The blanks "%g" skips in the C locale.
constexpr std::string_view kBlanks = " \t\n\v\f\r";
// Farther from 0 than any leading digit's place or exponent a text can hold.
constexpr std::int64_t kExponentCap = std::int64_t {1} << 50;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ASCII letters only, as in the C locale.
bool StartsWithNoCase(std::string_view sv, std::string_view svLower)
{
    return sv.size() >= svLower.size() &&
           std::equal(svLower.begin(), svLower.end(), sv.begin(), [](char chLower, char ch) { return AsciiLower(ch) == chLower; });
}

// Whether a number from_chars found out of float's range is too large rather than too small.
// Either way its magnitude lies far from 1, so the place of its leading digit plus its exponent
// has the sign of its logarithm.
bool IsTooLarge(std::string_view svNumber, bool bHex)
{
    const std::size_t nMark = svNumber.find_first_of(bHex ? "pP" : "eE");
    const std::string_view svMantissa = svNumber.substr(0, nMark);
    const std::size_t nPoint = std::min(svMantissa.find('.'), svMantissa.size());
    const std::size_t nLead = svMantissa.find_first_not_of("0.");
    // Out of range means not zero: some digit is not 0.
    std::int64_t nPlace = nLead < nPoint ? static_cast<std::int64_t>(nPoint - nLead) - 1
                                         : static_cast<std::int64_t>(nPoint) - static_cast<std::int64_t>(nLead);
    if (bHex)
        nPlace *= 4;
    std::int64_t nExponent = 0;
    if (nMark != std::string_view::npos)
    {
        std::string_view svExponent = svNumber.substr(nMark + 1);
        if (svExponent.starts_with('+'))
            svExponent.remove_prefix(1);
        const auto result = std::from_chars(svExponent.data(), svExponent.data() + svExponent.size(), nExponent);
        if (result.ec == std::errc::result_out_of_range)
            nExponent = svExponent.starts_with('-') ? -kExponentCap : kExponentCap;
        nExponent = std::clamp(nExponent, -kExponentCap, kExponentCap);
    }
    return nPlace + nExponent > 0;
}

// Reads the number at the start of the text as "%g" reads it in the C locale, whatever locale
// the process has: blanks, a sign, then a decimal or "0x" hexadecimal number, "inf", "infinity"
// or "nan", the rest ignored. False when no number starts there.
bool ReadLeadingFloat(std::string_view sv, float& rfValue)
{
    sv.remove_prefix(std::min(sv.find_first_not_of(kBlanks), sv.size()));
    const bool bNegative = sv.starts_with('-');
    if (bNegative || sv.starts_with('+'))
        sv.remove_prefix(1);
    // from_chars takes a minus of its own; "%g" takes one sign.
    if (sv.starts_with('-') || sv.starts_with('+'))
        return false;
    // "%g" refuses an "inf" that goes on as the start of "infinity" but not all of it.
    if (StartsWithNoCase(sv, "infi") && !StartsWithNoCase(sv, "infinity"))
        return false;
    const char* const pEnd = sv.data() + sv.size();
    float fValue = 0.0f;
    std::from_chars_result result {};
    const bool bHex = StartsWithNoCase(sv, "0x");
    if (bHex)
    {
        // "%g" refuses an "0x" with neither a hexadecimal digit nor a point after it, and reads
        // "0x." as its "0".
        if (sv.size() == 2 || !(IsHexDigit(sv[2]) || sv[2] == '.'))
            return false;
        result = std::from_chars(sv.data() + 2, pEnd, fValue, std::chars_format::hex);
        if (result.ec == std::errc::invalid_argument)
            result = std::from_chars(sv.data(), pEnd, fValue);
    }
    else
        result = std::from_chars(sv.data(), pEnd, fValue);
    if (result.ec == std::errc::invalid_argument)
        return false;
    // Too large reads as infinity and too small as zero, as with the C library.
    if (result.ec == std::errc::result_out_of_range)
    {
        const std::string_view svNumber(sv.data() + (bHex ? 2 : 0), result.ptr);
        fValue = IsTooLarge(svNumber, bHex) ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    rfValue = bNegative ? -fValue : fValue;
    return true;
}

} // namespace

float CFloat::FromString(const CKRString& strValue)
{
    if (strValue.View() == KR_TEXT_E)
        return kE;
    if (strValue.View() == KR_TEXT_PI)
        return kPi;
    float fValue = 0.0f;
    // The text ends at a NUL, as for the C library.
    if (!ReadLeadingFloat(std::string_view(strValue.c_str()), fValue))
        return 0.0f;
    return fValue;
}

CKRString CFloat::ToString(float fValue)
{
    // to_chars writes as printf does in the C locale, whatever locale the process has.
    char szBuffer[128];
    char* const pEnd = szBuffer + sizeof(szBuffer);
    const double dValue = fValue;
    float fIntegral = 0.0f;
    const std::to_chars_result result = SplitFraction(fValue, fIntegral) != 0.0f
                                            ? std::to_chars(szBuffer, pEnd, dValue, std::chars_format::general, 12)
                                            : std::to_chars(szBuffer, pEnd, dValue, std::chars_format::fixed, 1);
    return CKRString(std::string_view(szBuffer, result.ptr));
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
