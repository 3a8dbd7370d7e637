/*
 * Turns the descriptor's elements into writes on the record. The document level takes only
 * <update>, and <update> gives each of its four children a handler of its own. Each leaf reads its
 * attributes, refuses unknown or missing ones with a logged error, and writes to the record only
 * when every check has passed. A refused element returns false from its start, and a refused child
 * name gets no handler.
 */
#include "quillmoor/plugin/internal/CQUDXMLParser_Handlers.h"

#include "krcommon/XMLKnownAttributes.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/plugin/CQUDDesc.h"

std::shared_ptr<CXMLEltParse_DocQUD> CXMLEltParse_DocQUD::Create(CQUDDesc* pQUDDesc)
{
    if (KR_HANDED_IN_NULL(pQUDDesc))
        return nullptr;
    // Plain new rather than make_shared, because the constructor is private.
    return std::shared_ptr<CXMLEltParse_DocQUD>(new CXMLEltParse_DocQUD(pQUDDesc));
}

// An empty name and no parent: this handler stands above the root element.
CXMLEltParse_DocQUD::CXMLEltParse_DocQUD(CQUDDesc* pQUDDesc) : CXMLElementParser(CKRString(), nullptr), m_pQUDDesc(pQUDDesc)
{
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_DocQUD::HandleChildElement(const CKRString& rStrName)
{
    // Any other top-level name is logged and gets no handler.
    if (rStrName != QUDXML_UPDATE)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> is not a valid top level element", rStrName.c_str());
        return nullptr;
    }
    // shared_from_this makes this handler the parent of the <update> handler, which needs the
    // document level to be held by a shared_ptr, as Create ensures.
    return CXMLEltParse_update::Create(shared_from_this(), m_pQUDDesc);
}

bool CXMLEltParse_update::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_pQUDDesc))
        return false;
    // A single attribute of any name fails the start of <update>.
    if (!mapAttributes.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> does not take any attributes", QUDXML_UPDATE);
        return false;
    }
    return true;
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_update::HandleChildElement(const CKRString& rStrName)
{
    // Fetched once and handed to whichever child handler is made.
    const std::shared_ptr<CXMLElementParser> spThis = shared_from_this();
    if (rStrName == QUDXML_PRODUCT)
        return CXMLEltParse_update_product::Create(spThis, m_pQUDDesc);
    if (rStrName == QUDXML_PLAYABLE)
        return CXMLEltParse_update_playable::Create(spThis, m_pQUDDesc);
    if (rStrName == QUDXML_CONTENT_WAREHOUSE)
        return CXMLEltParse_update_content_warehouse::Create(spThis, m_pQUDDesc);
    if (rStrName == QUDXML_POINTER)
        return CXMLEltParse_update_pointer::Create(spThis, m_pQUDDesc);
    KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> is not a valid child of <%s>", rStrName.c_str(), QUDXML_UPDATE);
    return nullptr;
}

bool CXMLEltParse_update_product::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_pQUDDesc))
        return false;
    CKRString strName;
    // A non-null result names an attribute outside the list; the known ones are copied into the
    // strings given beside them.
    if (const CKRString* pStrUnknown = ReadKnownAttributes(mapAttributes, {{QUDXML_PRODUCT_NAME, &strName}}))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown attribute '%s' for element <%s>", pStrUnknown->c_str(), QUDXML_PRODUCT);
        return false;
    }
    // An absent attribute and one given as an empty string both leave strName empty and are
    // refused alike.
    if (strName.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> missing required attribute '%s'.", QUDXML_PRODUCT, QUDXML_PRODUCT_NAME);
        return false;
    }
    // Written only after both checks pass: a refused <product> leaves an earlier name in place,
    // while a second accepted one replaces it.
    m_pQUDDesc->SetProductName(strName);
    return true;
}

bool CXMLEltParse_update_playable::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_pQUDDesc))
        return false;
    CKRString strName;
    CKRString strType;
    if (const CKRString* pStrUnknown = ReadKnownAttributes(
            mapAttributes, {{QUDXML_PLAYABLE_NAME, &strName}, {QUDXML_PLAYABLE_TYPE, &strType}}))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown attribute '%s' for element <%s>", pStrUnknown->c_str(), QUDXML_PLAYABLE);
        return false;
    }
    // The type is reported before the name.
    if (strType.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> missing required attribute '%s'.", QUDXML_PLAYABLE, QUDXML_PLAYABLE_TYPE);
        return false;
    }
    if (strName.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> missing required attribute '%s'.", QUDXML_PLAYABLE, QUDXML_PLAYABLE_NAME);
        return false;
    }
    // Name and type are stored together, so the record never mixes the name of one <playable> with
    // the type of another.
    m_pQUDDesc->SetPlayable(strName, strType);
    return true;
}

bool CXMLEltParse_update_content_warehouse::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_pQUDDesc))
        return false;
    CKRString strServer;
    CKRString strPort;
    if (const CKRString* pStrUnknown =
            ReadKnownAttributes(mapAttributes, {{QUDXML_CONTENT_WAREHOUSE_SERVER, &strServer},
                                                {QUDXML_CONTENT_WAREHOUSE_PORT, &strPort}}))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown attribute '%s' for element <%s>", pStrUnknown->c_str(),
               QUDXML_CONTENT_WAREHOUSE);
        return false;
    }
    // The two empty flags differ only when exactly one attribute is given, for example a server
    // without a port.
    if (strServer.empty() != strPort.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> requires either both '%s' and '%s' attributes or neither of them.",
               QUDXML_CONTENT_WAREHOUSE, QUDXML_CONTENT_WAREHOUSE_SERVER, QUDXML_CONTENT_WAREHOUSE_PORT);
        return false;
    }
    // Neither attribute empties both fields, whatever an earlier element set.
    m_pQUDDesc->SetContentWarehouse(strServer, strPort);
    return true;
}

bool CXMLEltParse_update_pointer::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_pQUDDesc))
        return false;
    CKRString strValue;
    if (const CKRString* pStrUnknown = ReadKnownAttributes(mapAttributes, {{QUDXML_POINTER_VALUE, &strValue}}))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown attribute '%s' for element <%s>", pStrUnknown->c_str(), QUDXML_POINTER);
        return false;
    }
    if (strValue.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> missing required attribute '%s'.", QUDXML_POINTER, QUDXML_POINTER_VALUE);
        return false;
    }
    // As with <product>, a later accepted <pointer> replaces the earlier value.
    m_pQUDDesc->SetPointer(strValue);
    return true;
}
