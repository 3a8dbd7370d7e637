/*
 * Appends each attribute in call order, keeping repeated names as separate entries.
 */
#include "krcommon/CXMLAttributeList.h"

void CXMLAttributeList::Add(const CKRString& rStrName, const CKRString& rStrValue)
{
    m_vecAttributes.emplace_back(rStrName, rStrValue);
}
