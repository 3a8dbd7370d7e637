/*
 * Reads an attribute command's name and then its value, both as strings, from the message's
 * members.
 */
#include "quillmoor/pocketserver/CPocketServerAttribute.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

namespace {

constexpr const char SZ_ATTRIBUTE_NAME[] = "attribute_name";
constexpr const char SZ_ATTRIBUTE_VALUE[] = "attribute_value";

} // namespace

bool CPocketServerAttribute::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    // If the value then fails to read, the name already read stays set.
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, SZ_ATTRIBUTE_NAME, m_strAttributeName, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, SZ_ATTRIBUTE_VALUE, m_strAttributeValue, pStrError)))
        return false;
    return true;
}
