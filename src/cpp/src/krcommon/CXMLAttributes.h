#pragma once
// The attributes of one element, name (as expat reports it) to value, in a flat list in document
// order. An element has a few attributes, so a look-up runs down the list; and the document
// parser fills the same list for every element, reusing the texts' room, so that an element
// costs no allocation once the texts have grown to fit.

#include "krcommon/CKRString.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

class CXMLAttributes
{
public:
    using value_type = std::pair<CKRString, CKRString>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    CXMLAttributes() = default;
    // A later attribute of a name already listed is left out, as a map's emplace leaves it.
    CXMLAttributes(std::initializer_list<value_type> listAttributes);

    const_iterator begin() const { return m_vecAttributes.begin(); }
    const_iterator end() const { return m_vecAttributes.begin() + static_cast<std::ptrdiff_t>(m_nCount); }
    std::size_t size() const { return m_nCount; }
    bool empty() const { return m_nCount == 0; }
    const_iterator find(std::string_view strName) const;
    std::size_t count(std::string_view strName) const { return find(strName) == end() ? 0 : 1; }
    void reserve(std::size_t nAttributes) { m_vecAttributes.reserve(nAttributes); }

    // Adds the attribute unless one of that name is listed; the iterator is the listed one.
    std::pair<const_iterator, bool> emplace(std::string_view strName, std::string_view strValue);
    // Adds an attribute the caller knows is not listed yet (expat refuses a repeated name).
    void AddUnlisted(std::string_view strName, std::string_view strValue);
    // Empties the list; the room of its texts is kept for the next element.
    void clear() { m_nCount = 0; }

private:
    // Past m_nCount lie entries of earlier elements, kept for their texts' room.
    std::vector<value_type> m_vecAttributes;
    std::size_t m_nCount = 0;
};
