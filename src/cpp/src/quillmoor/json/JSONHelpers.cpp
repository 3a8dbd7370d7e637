/*
 * Implements typed member access on top of one shared getter and one shared setter, both kept in
 * the anonymous namespace. The string, number, bool, array and object getters hand the shared
 * getter a lambda that reads the member as its kind. The integer and float getters read a double
 * through the number getter and then convert it. Each setter wraps its value in a CJSONValue
 * before the shared setter stores it. Text is cut at its first NUL in both directions, except
 * through JSON_GetPropWholeText.
 */
#include "quillmoor/json/JSONHelpers.h"

#include "krcommon/CBool.h"
#include "krcommon/CFloat.h"
#include "krcommon/CInt.h"
#include "quillmoor/QuillmoorLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// An empty tag passed last to the shared helpers, so that a public call, whose arguments could
// convert to a CJSONValue, never resolves to them.
struct CoreTag
{
};

// Truncates toward zero and saturates at the type's limits; NaN gives 0.
template <typename Int>
Int SaturatingTruncate(double dValue)
{
    using Limits = std::numeric_limits<Int>;
    // This test comes first because every comparison with NaN is false, so the checks below would
    // let NaN through to the cast.
    if (std::isnan(dValue))
        return 0;
    // For an unsigned type the minimum is 0, so any negative value, such as -3.5, reads as 0.
    if (dValue <= static_cast<double>(Limits::min()))
        return Limits::min();
    // 2 to the power of the type's value bits is the value just above the maximum, for example
    // 2147483648 for int32_t. The maximum itself may not be exact in a double (2^63 - 1 is not),
    // so the test uses the power instead. Example: 1e20 read as int32_t gives 2147483647, and 3.9
    // falls through to give 3.
    if (dValue >= std::ldexp(1.0, Limits::digits))
        return Limits::max();
    return static_cast<Int>(dValue);
}

// Rounds to the nearest float; beyond the float range that is an infinity (IEEE arithmetic).
float NearestFloat(double dValue)
{
    // Example: 1e39 gives positive infinity, and 0.1 gives the float nearest to 0.1.
    return static_cast<float>(dValue);
}

void ReportFailure(const CKRString& strText, CKRString* pStrError)
{
    if (pStrError != nullptr)
        *pStrError = strText;
}

// Every getter: find the member, read it as its kind (the tree throws "Bad cast" for
// another kind) and store it only on success.
template <typename T, typename Read>
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, T& rValue, CKRString* pStrError,
                       const char* szKind, Read read, CoreTag)
{
    if (KR_HANDED_IN_NULL(szPropName))
        return false;
    const CJSONValue* pValue = rObject.Find(szPropName);
    if (pValue == nullptr)
    {
        const CKRString strText = CKRString::FormatString("Object didn't have '%s' property.", szPropName);
        ReportFailure(strText, pStrError);
        KR_LOG(QUILLMOOR, LVL_ERROR, "%s", strText.c_str());
        return false;
    }
    // Each reader throws CJSONException before it assigns, which is what leaves rValue unchanged
    // on failure. Exceptions of any other type pass through to the caller.
    try
    {
        read(*pValue, rValue);
    }
    catch (const CJSONException& ex)
    {
        const CKRString strText = CKRString::FormatString("Property '%s' was not %s: %s", szPropName, szKind, ex.what());
        ReportFailure(strText, pStrError);
        KR_LOG(QUILLMOOR, LVL_ERROR, "%s", strText.c_str());
        return false;
    }
    return true;
}

// The integer and float getters read the double and convert it.
template <typename T, typename Convert>
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, T& rValue, CKRString* pStrError,
                       Convert convert)
{
    // The member is read as a double through the number getter, so a missing or non-number member
    // fails with that getter's texts, naming "a number". convert runs only on success.
    double dValue = 0;
    if (KR_CALL_FAILED(JSON_GetPropValue(rObject, szPropName, dValue, pStrError)))
        return false;
    rValue = convert(dValue);
    return true;
}

// Integer targets use SaturatingTruncate for their own type; the unsigned 32-bit getter passes its
// own conversion instead.
template <typename T>
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, T& rValue, CKRString* pStrError)
{
    return JSON_GetPropValue(rObject, szPropName, rValue, pStrError, SaturatingTruncate<T>);
}

// Takes the value by value and moves it into the object, so each public setter builds its
// CJSONValue only once.
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, CJSONValue value, CoreTag)
{
    if (KR_HANDED_IN_NULL(szPropName))
        return false;
    rObject.Set(szPropName, std::move(value));
    return true;
}

// Text is carried up to an embedded NUL, in both directions.
std::string_view UpToNul(std::string_view strText)
{
    // find gives npos when there is no NUL, and min turns that into the whole length: "ab\0cd"
    // becomes "ab", while "abc" stays whole.
    return strText.substr(0, std::min(strText.find('\0'), strText.size()));
}

} // namespace

bool JSON_HasProp(const CJSONObject& rObject, const char* szPropName)
{
    return rObject.Has(szPropName);
}

// Keeps the part before any NUL, so a value stored by the matching setter reads back the same.
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, CKRString& rValue, CKRString* pStrError)
{
    return JSON_GetPropValue(
        rObject, szPropName, rValue, pStrError, "a string",
        [](const CJSONValue& value, CKRString& rOut) { rOut.assign(UpToNul(value.AsString())); }, CoreTag {});
}

// The same reader without UpToNul, so "ab\0cd" comes back with all five bytes.
bool JSON_GetPropWholeText(const CJSONObject& rObject, const char* szPropName, CKRString& rValue, CKRString* pStrError)
{
    return JSON_GetPropValue(
        rObject, szPropName, rValue, pStrError, "a string",
        [](const CJSONValue& value, CKRString& rOut) { rOut.assign(std::string_view(value.AsString())); }, CoreTag {});
}

bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, double& rValue, CKRString* pStrError)
{
    return JSON_GetPropValue(
        rObject, szPropName, rValue, pStrError, "a number",
        [](const CJSONValue& value, double& rOut) { rOut = value.AsNumber(); }, CoreTag {});
}

bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, bool& rValue, CKRString* pStrError)
{
    return JSON_GetPropValue(
        rObject, szPropName, rValue, pStrError, "a bool",
        [](const CJSONValue& value, bool& rOut) { rOut = value.AsBool(); }, CoreTag {});
}

bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, CJSONArray& rValue, CKRString* pStrError)
{
    return JSON_GetPropValue(
        rObject, szPropName, rValue, pStrError, "an Array",
        [](const CJSONValue& value, CJSONArray& rOut) { rOut = value.AsArray(); }, CoreTag {});
}

bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, CJSONObject& rValue,
                       CKRString* pStrError)
{
    return JSON_GetPropValue(
        rObject, szPropName, rValue, pStrError, "an Object",
        [](const CJSONValue& value, CJSONObject& rOut) { rOut = value.AsObject(); }, CoreTag {});
}

// No saturation here: a double beyond the float range reads as an infinity, not as the largest
// float.
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, float& rValue, CKRString* pStrError)
{
    return JSON_GetPropValue(rObject, szPropName, rValue, pStrError, NearestFloat);
}

bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, std::uint64_t& rValue,
                       CKRString* pStrError)
{
    // The explicit template argument routes this call to the converting template. Without it, the
    // exact match would be this very function, which would then call itself without end.
    return JSON_GetPropValue<std::uint64_t>(rObject, szPropName, rValue, pStrError);
}

bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, std::int64_t& rValue,
                       CKRString* pStrError)
{
    return JSON_GetPropValue<std::int64_t>(rObject, szPropName, rValue, pStrError);
}

bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, std::uint32_t& rValue,
                       CKRString* pStrError)
{
    // The low 32 bits of the signed 64-bit value, so a stored -1 reads as 4294967295.
    return JSON_GetPropValue(rObject, szPropName, rValue, pStrError, [](double dValue) {
        // A value beyond 32 bits wraps: 5000000000 reads as 705032704.
        return static_cast<std::uint32_t>(SaturatingTruncate<std::int64_t>(dValue));
    });
}

bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, std::int32_t& rValue,
                       CKRString* pStrError)
{
    return JSON_GetPropValue<std::int32_t>(rObject, szPropName, rValue, pStrError);
}

// A string holding a NUL is stored only up to it, so "ab\0cd" is written as "ab".
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, const CKRString& rValue)
{
    return JSON_SetPropValue(rObject, szPropName, CJSONValue(UpToNul(rValue.View())), CoreTag {});
}

bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, double dValue)
{
    return JSON_SetPropValue(rObject, szPropName, CJSONValue(dValue), CoreTag {});
}

bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, float fValue)
{
    return JSON_SetPropValue(rObject, szPropName, CJSONValue(static_cast<double>(fValue)), CoreTag {});
}

bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, std::uint64_t uValue)
{
    // Above 2^53 a double cannot hold every integer: 9007199254740993 is stored as
    // 9007199254740992. The 64-bit signed setter rounds the same way.
    return JSON_SetPropValue(rObject, szPropName, CJSONValue(static_cast<double>(uValue)), CoreTag {});
}

bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, std::int64_t nValue)
{
    return JSON_SetPropValue(rObject, szPropName, CJSONValue(static_cast<double>(nValue)), CoreTag {});
}

bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, std::uint32_t uValue)
{
    return JSON_SetPropValue(rObject, szPropName, CJSONValue(static_cast<double>(uValue)), CoreTag {});
}

bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, std::int32_t nValue)
{
    return JSON_SetPropValue(rObject, szPropName, CJSONValue(static_cast<double>(nValue)), CoreTag {});
}

bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, bool bValue)
{
    return JSON_SetPropValue(rObject, szPropName, CJSONValue(bValue), CoreTag {});
}

bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, const CJSONArray& rValue)
{
    return JSON_SetPropValue(rObject, szPropName, CJSONValue(rValue), CoreTag {});
}

bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, const CJSONObject& rValue)
{
    return JSON_SetPropValue(rObject, szPropName, CJSONValue(rValue), CoreTag {});
}

bool JSON_SetPropValueToNull(CJSONObject& rObject, const char* szPropName)
{
    return JSON_SetPropValue(rObject, szPropName, CJSONValue(), CoreTag {});
}

// The type name is compared as given, so only those exact texts pick a kind. Any other text,
// including an empty one, stores the value as a string.
bool JSON_SetTypedPropValue(CJSONObject& rObject, const char* szPropName, const CKRString& rStrType,
                            const CKRString& rStrValue)
{
    if (rStrType == "bool")
    {
        // FromString gives no failure result, so a bool or float member is written whatever the
        // text holds.
        const bool bValue = CBool::FromString(rStrValue);
        if (KR_CALL_FAILED(JSON_SetPropValue(rObject, szPropName, bValue)))
            return false;
        return true;
    }
    if (rStrType == "float")
    {
        const float fValue = CFloat::FromString(rStrValue);
        if (KR_CALL_FAILED(JSON_SetPropValue(rObject, szPropName, fValue)))
            return false;
        return true;
    }
    if (rStrType == "int")
    {
        if (rStrValue.empty())
        {
            if (KR_CALL_FAILED(JSON_SetPropValueToNull(rObject, szPropName)))
                return false;
            return true;
        }
        int nValue = 0;
        // A text that does not parse fails here, before anything is written, so an existing member
        // keeps its value.
        if (KR_CALL_FAILED(CInt::FromString(rStrValue, nValue)))
            return false;
        if (KR_CALL_FAILED(JSON_SetPropValue(rObject, szPropName, nValue)))
            return false;
        return true;
    }
    if (KR_CALL_FAILED(JSON_SetPropValue(rObject, szPropName, rStrValue)))
        return false;
    return true;
}

bool JSON_GetArrayElt(const CJSONArray& rArray, std::uint32_t nIndex, CKRString& rStrValue)
{
    // The bounds check comes first, so the subscript below is never reached for an index at or
    // past the size, such as 3 in an array of size 3.
    if (nIndex >= rArray.Size())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Invalid index %d for array of size %d.", static_cast<int>(nIndex),
               static_cast<int>(rArray.Size()));
        return false;
    }
    try
    {
        // A non-string element throws before the assignment, so rStrValue is unchanged on failure.
        rStrValue.assign(UpToNul(rArray[nIndex].AsString()));
    }
    catch (const CJSONException& ex)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Element at index %d was not a string: %s", static_cast<int>(nIndex), ex.what());
        return false;
    }
    return true;
}

bool JSON_AddArrayElt(CJSONArray& rArray, const CKRString& rStrValue)
{
    // Cut at the first NUL like the string setter, so the element reads back the same through
    // JSON_GetArrayElt.
    rArray.Append(CJSONValue(UpToNul(rStrValue.View())));
    return true;
}
