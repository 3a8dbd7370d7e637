#pragma once
// The element checks every description-file reader uses. Each logs its refusal, so a reader
// states what an element takes and the texts stay the same in every document.

#include "krcommon/CXMLElementParser.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

// False after "Unknown attribute" for the first attribute that is not among the names.
bool AreKnownAttributes(const XMLAttributeMap& mapAttributes, const char* const* pNames, std::size_t nNames,
                        const char* szElement);

inline bool AreKnownAttributes(const XMLAttributeMap& mapAttributes, std::initializer_list<const char*> listNames,
                               const char* szElement)
{
    return AreKnownAttributes(mapAttributes, listNames.begin(), listNames.size(), szElement);
}

// False after "Element '%s' takes no attributes" when there is any.
bool AreNoAttributes(const XMLAttributeMap& mapAttributes, const char* szElement);

// The value, or an empty text when the attribute is absent.
CKRString AttributeOrEmpty(const XMLAttributeMap& mapAttributes, const char* szName);

// False after "missing required attribute" when the value is empty: a required attribute that
// is present but empty counts as missing.
bool IsRequiredPresent(const CKRString& strValue, const char* szElement, const char* szAttribute);

// The attribute's value when it is present and not empty; false after "missing required attribute".
bool ReadRequiredAttribute(const XMLAttributeMap& mapAttributes, const char* szElement, const char* szName,
                           CKRString& rStrValue);

// A byte count: only decimal digits within 64 bits. An absent or empty attribute is refused
// when required and leaves ruSize alone otherwise. False after the refusal is logged.
bool ReadSizeAttribute(const XMLAttributeMap& mapAttributes, const char* szElement, const char* szName, bool bRequired,
                       std::uint64_t& ruSize);

// Logs "Invalid value '%s' for attribute '%s' in <%s>" and gives false.
bool RefuseValue(const CKRString& strValue, const char* szAttribute, const char* szElement);

// Logs "<child> is not a valid child of <parent>" and gives no handler.
std::shared_ptr<CXMLElementParser> RefuseChild(const CKRString& rStrChild, const char* szParent);

// Logs "<name> is not a valid top level element" and gives no handler.
std::shared_ptr<CXMLElementParser> RefuseTopLevel(const CKRString& rStrName);
