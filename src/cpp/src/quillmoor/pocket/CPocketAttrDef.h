#pragma once
// One attribute definition an extension reports for its server, its users or a client.

#include "quillmoor/pocket/CPocketAttrValue.h"

#include <cstdint>
#include <vector>

class CPocketAttrDef
{
public:
    CKRString m_strType;
    CKRString m_strName;
    CKRString m_strDisplayName;
    bool m_bHasMinValue = false;
    bool m_bHasMaxValue = false;
    bool m_bHasMinLength = false;
    bool m_bHasMaxLength = false;
    bool m_bHasValidValues = false;
    bool m_bHasValidation = false;
    bool m_bIsUserSettable = false;
    bool m_bIsMutex = false;
    CKRString m_strMinValue;
    CKRString m_strMaxValue;
    std::int32_t m_nMinLength = -1;
    std::int32_t m_nMaxLength = -1;
    std::vector<CPocketAttrValue> m_vecValidValues;
};
