/*
 * Keeps an element's attributes in a reusable flat list: look-ups scan only the first m_nCount
 * slots, and additions fill the next slot, growing the vector only when every slot is taken.
 */
#include "krcommon/CXMLAttributes.h"

#include <algorithm>

CXMLAttributes::CXMLAttributes(std::initializer_list<value_type> listAttributes)
{
    m_vecAttributes.reserve(listAttributes.size());
    for (const value_type& rAttribute : listAttributes)
        emplace(rAttribute.first.View(), rAttribute.second.View());
}

CXMLAttributes::const_iterator CXMLAttributes::find(std::string_view strName) const
{
    return std::find_if(begin(), end(), [strName](const value_type& rAttribute) { return rAttribute.first.View() == strName; });
}

std::pair<CXMLAttributes::const_iterator, bool> CXMLAttributes::emplace(std::string_view strName,
                                                                        std::string_view strValue)
{
    const const_iterator itListed = find(strName);
    if (itListed != end())
        return {itListed, false};
    AddUnlisted(strName, strValue);
    // The iterator is taken after the addition, since growing the vector may move its entries; the
    // new attribute is the last counted one.
    return {end() - 1, true};
}

void CXMLAttributes::AddUnlisted(std::string_view strName, std::string_view strValue)
{
    // Only the first use of a slot grows the vector; later elements overwrite the texts left in
    // it.
    if (m_nCount == m_vecAttributes.size())
        m_vecAttributes.emplace_back();
    value_type& rSlot = m_vecAttributes[m_nCount];
    rSlot.first.assign(strName.data(), strName.size());
    rSlot.second.assign(strValue.data(), strValue.size());
    ++m_nCount;
}
