/*
 * Implements the element checks shared by the description readers. Each helper looks at an
 * attribute map or one value and, when it refuses, logs one fixed error under QUILLMOOR and
 * returns false or a null handler. ReadRequiredAttribute and ReadSizeAttribute are built on
 * AttributeOrEmpty and IsRequiredPresent, so an empty value is treated the same as an absent one
 * everywhere. No state is shared, and the helpers can be called in any order.
 */
#include "quillmoor/documents/internal/XMLAttributeChecks.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/SizeText.h"

#include <algorithm>

bool AreKnownAttributes(const XMLAttributeMap& mapAttributes, const char* const* pNames, std::size_t nNames,
                        const char* szElement)
{
    // Only the first unknown attribute is logged, in the map's own iteration order. When nNames is
    // zero, every attribute is refused.
    for (const auto& rAttribute : mapAttributes)
    {
        // For example, with the names {"product", "type"}, an attribute "kind" matches neither, so
        // the element is refused.
        if (std::none_of(pNames, pNames + nNames, [&](const char* szName) { return rAttribute.first == szName; }))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown attribute '%s' for element <%s>", rAttribute.first.c_str(),
                   szElement);
            return false;
        }
    }
    return true;
}

bool AreNoAttributes(const XMLAttributeMap& mapAttributes, const char* szElement)
{
    if (mapAttributes.empty())
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "Element '%s' takes no attributes", szElement);
    return false;
}

CKRString AttributeOrEmpty(const XMLAttributeMap& mapAttributes, const char* szName)
{
    // An absent name gives a default-constructed, empty text, so callers cannot tell an absent
    // attribute from one written as an empty string.
    const auto it = mapAttributes.find(szName);
    return it == mapAttributes.end() ? CKRString() : it->second;
}

bool IsRequiredPresent(const CKRString& strValue, const char* szElement, const char* szAttribute)
{
    if (!strValue.empty())
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> missing required attribute '%s'.", szElement, szAttribute);
    return false;
}

bool ReadRequiredAttribute(const XMLAttributeMap& mapAttributes, const char* szElement, const char* szName,
                           CKRString& rStrValue)
{
    rStrValue = AttributeOrEmpty(mapAttributes, szName);
    return IsRequiredPresent(rStrValue, szElement, szName);
}

bool ReadSizeAttribute(const XMLAttributeMap& mapAttributes, const char* szElement, const char* szName, bool bRequired,
                       std::uint64_t& ruSize)
{
    const CKRString strSize = AttributeOrEmpty(mapAttributes, szName);
    // For example, with an empty value, bRequired false answers true and leaves ruSize untouched,
    // while bRequired true logs "missing required attribute" and answers false.
    if (strSize.empty())
        return !bRequired || IsRequiredPresent(strSize, szElement, szName);
    // SizeFromText writes ruSize only on success, so a value such as "-1" or "12 " leaves it
    // untouched and gets logged as an invalid value.
    return SizeFromText(strSize, ruSize) || RefuseValue(strSize, szName, szElement);
}

bool RefuseValue(const CKRString& strValue, const char* szAttribute, const char* szElement)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Invalid value '%s' for attribute '%s' in <%s>", strValue.c_str(), szAttribute,
           szElement);
    return false;
}

std::shared_ptr<CXMLElementParser> RefuseChild(const CKRString& rStrChild, const char* szParent)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> is not a valid child of <%s>", rStrChild.c_str(), szParent);
    return nullptr;
}

std::shared_ptr<CXMLElementParser> RefuseTopLevel(const CKRString& rStrName)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> is not a valid top level element", rStrName.c_str());
    return nullptr;
}
