#pragma once
// The "type" member that every librarian message writes first and checks first when read.

#include "krcommon/CKRString.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/json/JSONHelpers.h"

inline constexpr const char SZ_TYPE[] = "type";

template <class TType>
bool WriteMessageType(const TType* pType, CJSONObject& rObject)
{
    if (KR_IS_NULL(pType))
        return false;
    return JSON_SetPropValue(rObject, SZ_TYPE, pType->GetTypeName());
}

// szMismatchFormat names the class's type first, then the received one.
template <class TType>
bool ReadMessageType(const TType* pType, const CJSONObject& rObject, CKRString* pStrError,
                     const char* szMismatchFormat)
{
    if (KR_IS_NULL(pType))
        return false;
    CKRString strTypeName;
    if (!JSON_GetPropWholeText(rObject, SZ_TYPE, strTypeName, pStrError))
        return false;
    if (strTypeName != pType->GetTypeName())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, szMismatchFormat, pType->GetTypeName().c_str(), strTypeName.c_str());
        return false;
    }
    return true;
}
