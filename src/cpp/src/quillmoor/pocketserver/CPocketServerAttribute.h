#pragma once
// The attribute an attribute command sets: its "attribute_name" and "attribute_value" members.

#include "krcommon/CKRString.h"
#include "quillmoor/json/CJSONValue.h"

class CPocketServerAttribute
{
public:
    // Stops at the first member that does not read, whose text goes to pStrError.
    bool FromJSON(const CJSONObject& rMsg, CKRString* pStrError);

    const CKRString& GetName() const { return m_strAttributeName; }
    const CKRString& GetValue() const { return m_strAttributeValue; }

private:
    CKRString m_strAttributeName;
    CKRString m_strAttributeValue;
};
