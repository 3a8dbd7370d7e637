/*
 * Helpers the readers apply to an element's attribute map. One rejects the element at the first
 * attribute name outside an allowed list; the other reads an optional attribute.
 */
#include "quillmoor/documents/XMLAttributeChecks.h"

#include "quillmoor/QuillmoorLog.h"

#include <algorithm>

bool AreKnownAttributes(const XMLAttributeMap& mapAttributes, const char* const* pNames, std::size_t nNames,
                        const char* szElement)
{
    for (const auto& rAttribute : mapAttributes)
    {
        // Each attribute scans the whole name list. With no names, any attribute is rejected; an
        // element with no attributes always passes.
        if (std::none_of(pNames, pNames + nNames, [&](const char* szName) { return rAttribute.first == szName; }))
        {
            KR_LOG(QUILLMOOR, 1, "Unknown attribute '%s' for element <%s>", rAttribute.first.c_str(), szElement);
            return false;
        }
    }
    return true;
}

CKRString AttributeOrEmpty(const XMLAttributeMap& mapAttributes, const char* szName)
{
    const auto it = mapAttributes.find(szName);
    return it == mapAttributes.end() ? CKRString() : it->second;
}
