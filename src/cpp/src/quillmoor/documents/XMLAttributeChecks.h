#pragma once
// Attribute checks shared by the description-file readers.

#include "krcommon/CXMLElementParser.h"

#include <cstddef>
#include <initializer_list>

// False after "Unknown attribute" for the first attribute that is not among the names.
bool AreKnownAttributes(const XMLAttributeMap& mapAttributes, const char* const* pNames, std::size_t nNames,
                        const char* szElement);

inline bool AreKnownAttributes(const XMLAttributeMap& mapAttributes, std::initializer_list<const char*> listNames,
                               const char* szElement)
{
    return AreKnownAttributes(mapAttributes, listNames.begin(), listNames.size(), szElement);
}

// The value, or an empty text when the attribute is absent.
CKRString AttributeOrEmpty(const XMLAttributeMap& mapAttributes, const char* szName);
