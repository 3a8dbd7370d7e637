#pragma once
// The attributes of one element as the XML writer writes them: in the order they were added,
// values unescaped (the writer escapes them once).

#include "krcommon/CKRString.h"

#include <utility>
#include <vector>

class CXMLAttributeList
{
public:
    using Attribute = std::pair<CKRString, CKRString>;

    // Names are not checked; a name added twice is written twice.
    void Add(const CKRString& rStrName, const CKRString& rStrValue);

    const std::vector<Attribute>& GetAttributes() const { return m_vecAttributes; }
    bool IsEmpty() const { return m_vecAttributes.empty(); }

private:
    std::vector<Attribute> m_vecAttributes;
};
