#pragma once
// Typed access to the named members of a flat JSON object: every message and record reads
// and writes its members through these. Failures are bool results; the failure texts reach
// clients through pStrError (when given) and are logged on "Quillmoor" at level 1.

#include "krcommon/CKRString.h"
#include "quillmoor/json/CJSONValue.h"

#include <cstdint>

// True when the object has a member of that name, whatever its value; never logs.
bool JSON_HasProp(const CJSONObject& rObject, const char* szPropName);

// Getters: the out value changes only on success. A missing member fails with
// "Object didn't have '%s' property.", a member of another kind with "Property '%s' was not
// a <kind>: Bad cast". Strings are copied up to an embedded NUL. Integers are truncated
// toward zero and saturate at the limits of their type, except that an unsigned 32-bit
// value keeps the low 32 bits of the signed 64-bit value (-1 reads as 4294967295).
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, CKRString& rValue,
                       CKRString* pStrError = nullptr);
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, double& rValue,
                       CKRString* pStrError = nullptr);
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, float& rValue,
                       CKRString* pStrError = nullptr);
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, std::uint64_t& rValue,
                       CKRString* pStrError = nullptr);
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, std::int64_t& rValue,
                       CKRString* pStrError = nullptr);
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, std::uint32_t& rValue,
                       CKRString* pStrError = nullptr);
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, std::int32_t& rValue,
                       CKRString* pStrError = nullptr);
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, bool& rValue,
                       CKRString* pStrError = nullptr);
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, CJSONArray& rValue,
                       CKRString* pStrError = nullptr);
bool JSON_GetPropValue(const CJSONObject& rObject, const char* szPropName, CJSONObject& rValue,
                       CKRString* pStrError = nullptr);
// The string getter without the cut at an embedded NUL: for a name that is looked up or
// compared, such as a message type, where the part before a NUL must not pass for the name.
bool JSON_GetPropWholeText(const CJSONObject& rObject, const char* szPropName, CKRString& rValue,
                           CKRString* pStrError = nullptr);

// Setters replace an existing member in place or append a new one; they fail only on a
// null name.
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, const CKRString& rValue);
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, double dValue);
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, float fValue);
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, std::uint64_t uValue);
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, std::int64_t nValue);
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, std::uint32_t uValue);
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, std::int32_t nValue);
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, bool bValue);
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, const CJSONArray& rValue);
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, const CJSONObject& rValue);
// A literal would otherwise silently become a bool; pass a CKRString.
bool JSON_SetPropValue(CJSONObject& rObject, const char* szPropName, const char* szValue) = delete;
bool JSON_SetPropValueToNull(CJSONObject& rObject, const char* szPropName);

// Writes a value given as text according to a type name from data: "bool", "float", "int"
// (an empty text writes null) or anything else as a string.
bool JSON_SetTypedPropValue(CJSONObject& rObject, const char* szPropName, const CKRString& rStrType,
                            const CKRString& rStrValue);

// The string at an index below the array's size.
bool JSON_GetArrayElt(const CJSONArray& rArray, std::uint32_t nIndex, CKRString& rStrValue);
// Appends a string; always true.
bool JSON_AddArrayElt(CJSONArray& rArray, const CKRString& rStrValue);
