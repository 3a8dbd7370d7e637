#pragma once
// One attribute value an extension reports: the value as text and the text shown for it.

#include "krcommon/CKRString.h"

class CPocketAttrValue
{
public:
    CPocketAttrValue() = default;
    explicit CPocketAttrValue(const CKRString& strValue) : m_strValue(strValue), m_strDisplay(strValue) {}
    CPocketAttrValue(const CKRString& strValue, const CKRString& strDisplay)
        : m_strValue(strValue), m_strDisplay(strDisplay)
    {
    }

    CKRString m_strValue;
    CKRString m_strDisplay;
};
