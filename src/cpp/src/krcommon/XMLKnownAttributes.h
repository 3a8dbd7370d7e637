#pragma once
// Reading an element's attributes into the texts of the names it takes, for readers whose
// documents refuse any other attribute.

#include "krcommon/CXMLElementParser.h"

#include <initializer_list>
#include <utility>

using KnownXMLAttribute = std::pair<const char*, CKRString*>;

// Visits the attributes in the map's order, copying each known one into its text. Returns the
// first attribute that is not known (the visit stops there), or null when all are. An attribute
// written empty leaves its text empty, as an absent one does.
const CKRString* ReadKnownAttributes(const XMLAttributeMap& mapAttributes,
                                     std::initializer_list<KnownXMLAttribute> listKnown);
