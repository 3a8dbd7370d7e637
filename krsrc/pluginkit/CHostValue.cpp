/*
 * Holds one host value of a tagged kind and converts it on request. toBool, toNumber and toText
 * switch on the kind. The two integer conversions go through toNumber and then check wholeness and
 * range. The FromHostValue overloads pick the conversion by the target's type. Every refusal goes
 * through one helper, so each failure leaves the same error text and the caller's result
 * untouched; empty values, lists and objects convert to nothing.
 */
#include "krsrc/pluginkit/CHostValue.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <strings.h>

namespace qpk {

const char* const SZ_CONVERSION_ERROR = "The value cannot be converted to the type required";

namespace {

// Always false, so a caller can write return Refuse(...) or chain it after || as toNumber does.
bool Refuse(std::string& rStrError)
{
    rStrError = SZ_CONVERSION_ERROR;
    return false;
}

// The whole text as one finite decimal number (blanks around it refused too).
bool ParseNumber(const std::string& strText, double& rdValue)
{
    if (strText.empty())
        return false;
    double dValue = 0.0;
    const char* pEnd = strText.data() + strText.size();
    // std::from_chars takes no leading blank, plus sign or hex prefix: "12.5" and "1e3" pass,
    // while " 12" and "+1" fail. "inf" and "nan" parse but are refused by isfinite, and an
    // out-of-range text such as "1e400" sets ec and is refused.
    const auto result = std::from_chars(strText.data(), pEnd, dValue, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != pEnd || !std::isfinite(dValue))
        return false;
    rdValue = dValue;
    return true;
}

template <typename TInt>
bool ToInteger(const CHostValue& value, TInt& rnValue, std::string& rStrError)
{
    double dValue = 0.0;
    if (!value.toNumber(dValue, rStrError))
        return false;
    // A fraction such as 3.5 fails the trunc test, and so does NaN, which equals nothing. -1 for
    // uint32 or 2147483648 for int32 fails the range test; both limits of both types are exact
    // doubles, so the casts lose nothing.
    if (std::trunc(dValue) != dValue || dValue < static_cast<double>(std::numeric_limits<TInt>::min()) ||
        dValue > static_cast<double>(std::numeric_limits<TInt>::max()))
        return Refuse(rStrError);
    rnValue = static_cast<TInt>(dValue);
    return true;
}

} // namespace

CHostValue::CHostValue(bool bValue) : m_eKind(KIND_BOOL), m_bValue(bValue)
{
}

CHostValue::CHostValue(double dValue) : m_eKind(KIND_NUMBER), m_dValue(dValue)
{
}

// Every 32-bit integer is exact in a double, so CHostValue(3) and CHostValue(3.0) compare equal.
CHostValue::CHostValue(std::int32_t nValue) : m_eKind(KIND_NUMBER), m_dValue(nValue)
{
}

CHostValue::CHostValue(std::uint32_t nValue) : m_eKind(KIND_NUMBER), m_dValue(nValue)
{
}

CHostValue::CHostValue(const char* szText) : m_eKind(KIND_TEXT), m_strValue(szText != nullptr ? szText : "")
{
}

CHostValue::CHostValue(std::string strText) : m_eKind(KIND_TEXT), m_strValue(std::move(strText))
{
}

CHostValue CHostValue::List(CHostValueList vecItems)
{
    // Built from the empty value and then retagged; the scalar fields keep their defaults.
    CHostValue value;
    value.m_eKind = KIND_LIST;
    value.m_vecItems = std::move(vecItems);
    return value;
}

CHostValue CHostValue::Object(CHostValueMembers vecMembers)
{
    CHostValue value;
    value.m_eKind = KIND_OBJECT;
    value.m_vecMembers = std::move(vecMembers);
    return value;
}

bool CHostValue::toBool(bool& rbValue, std::string& rStrError) const
{
    switch (m_eKind)
    {
    case KIND_BOOL:
        rbValue = m_bValue;
        return true;
    case KIND_NUMBER:
        rbValue = m_dValue != 0.0;
        return true;
    case KIND_TEXT:
        // Only the exact texts "1" and "0", or true and false in any letter case, pass; "yes", "
        // 1" and an empty text are refused.
        if (m_strValue == "1" || ::strcasecmp(m_strValue.c_str(), "true") == 0)
        {
            rbValue = true;
            return true;
        }
        if (m_strValue == "0" || ::strcasecmp(m_strValue.c_str(), "false") == 0)
        {
            rbValue = false;
            return true;
        }
        return Refuse(rStrError);
    default:
        return Refuse(rStrError);
    }
}

bool CHostValue::toNumber(double& rdValue, std::string& rStrError) const
{
    switch (m_eKind)
    {
    case KIND_BOOL:
        rdValue = m_bValue ? 1.0 : 0.0;
        return true;
    case KIND_NUMBER:
        rdValue = m_dValue;
        return true;
    case KIND_TEXT:
        return ParseNumber(m_strValue, rdValue) || Refuse(rStrError);
    default:
        return Refuse(rStrError);
    }
}

bool CHostValue::toInt32(std::int32_t& rnValue, std::string& rStrError) const
{
    return ToInteger(*this, rnValue, rStrError);
}

bool CHostValue::toUInt32(std::uint32_t& rnValue, std::string& rStrError) const
{
    return ToInteger(*this, rnValue, rStrError);
}

bool CHostValue::toText(std::string& rStrValue, std::string& rStrError) const
{
    switch (m_eKind)
    {
    case KIND_BOOL:
        rStrValue = m_bValue ? "true" : "false";
        return true;
    case KIND_NUMBER:
    {
        if (!std::isfinite(m_dValue))
            return Refuse(rStrError);
        char szBuffer[64];
        // Plain std::to_chars writes the shortest text that reads back to the same double, so 3.0
        // gives "3", 0.1 gives "0.1" and 1e21 gives "1e+21"; 64 bytes holds any finite double.
        const auto result = std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), m_dValue);
        if (result.ec != std::errc())
            return Refuse(rStrError);
        rStrValue.assign(szBuffer, result.ptr);
        return true;
    }
    case KIND_TEXT:
        rStrValue = m_strValue;
        return true;
    default:
        return Refuse(rStrError);
    }
}

bool CHostValue::operator==(const CHostValue& rOther) const
{
    // Compares every field, not just the one the kind uses. The constructors and factories shown
    // set only their own field, so the unused ones stay at their defaults.
    return m_eKind == rOther.m_eKind && m_bValue == rOther.m_bValue && m_dValue == rOther.m_dValue &&
           m_strValue == rOther.m_strValue && m_vecItems == rOther.m_vecItems && m_vecMembers == rOther.m_vecMembers;
}

bool FromHostValue(const CHostValue& value, bool& rValue, std::string& rStrError)
{
    return value.toBool(rValue, rStrError);
}

bool FromHostValue(const CHostValue& value, double& rValue, std::string& rStrError)
{
    return value.toNumber(rValue, rStrError);
}

bool FromHostValue(const CHostValue& value, std::int32_t& rValue, std::string& rStrError)
{
    return value.toInt32(rValue, rStrError);
}

bool FromHostValue(const CHostValue& value, std::uint32_t& rValue, std::string& rStrError)
{
    return value.toUInt32(rValue, rStrError);
}

bool FromHostValue(const CHostValue& value, std::string& rValue, std::string& rStrError)
{
    return value.toText(rValue, rStrError);
}

bool FromHostValue(const CHostValue& value, CHostValue& rValue, std::string&)
{
    // Copies the value as it is, whatever its kind; it never fails and leaves the error text
    // alone.
    rValue = value;
    return true;
}

} // namespace qpk
