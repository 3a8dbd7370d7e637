/*
 * Matches each attribute in the map against the known names, copying values into the listed texts
 * and stopping at the first unknown name.
 */
#include "krcommon/XMLKnownAttributes.h"

const CKRString* ReadKnownAttributes(const XMLAttributeMap& mapAttributes,
                                     std::initializer_list<KnownXMLAttribute> listKnown)
{
    for (const auto& [strName, strValue] : mapAttributes)
    {
        bool bKnown = false;
        for (const KnownXMLAttribute& known : listKnown)
        {
            // There is no break, so a name listed twice fills each of its texts.
            if (strName == known.first)
            {
                *known.second = strValue;
                bKnown = true;
            }
        }
        if (!bKnown)
            return &strName;
    }
    return nullptr;
}
