#pragma once
// The element handlers of the update descriptor, one class per element. Each writes into the
// record through a plain pointer it does not own, and only once its element is accepted whole:
// a refused element writes nothing.

#include "krcommon/CXMLElementParser.h"
#include "krcommon/Verify.h"

#include <memory>

class CQUDDesc;

// The element and attribute names of the document, one constant per occurrence.
inline constexpr const char* QUDXML_UPDATE = "update";
inline constexpr const char* QUDXML_PRODUCT = "product";
inline constexpr const char* QUDXML_PRODUCT_NAME = "name";
inline constexpr const char* QUDXML_PLAYABLE = "playable";
inline constexpr const char* QUDXML_PLAYABLE_NAME = "name";
inline constexpr const char* QUDXML_PLAYABLE_TYPE = "type";
inline constexpr const char* QUDXML_CONTENT_WAREHOUSE = "content_warehouse";
inline constexpr const char* QUDXML_CONTENT_WAREHOUSE_SERVER = "server";
inline constexpr const char* QUDXML_CONTENT_WAREHOUSE_PORT = "port";
inline constexpr const char* QUDXML_POINTER = "pointer";
inline constexpr const char* QUDXML_POINTER_VALUE = "value";

// The document level: takes <update> alone.
class CXMLEltParse_DocQUD : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_DocQUD> Create(CQUDDesc* pQUDDesc);
    // The document level is never started or ended by a tag of its own.
    bool HandleStart(const XMLAttributeMap&) override { return true; }
    bool HandleEnd() override { return true; }
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override;

private:
    explicit CXMLEltParse_DocQUD(CQUDDesc* pQUDDesc);
    CQUDDesc* m_pQUDDesc;
};

// What the handlers of the elements share: made by Create with the parent handler and the
// record, named TElement::ELEMENT_NAME, accepting their end. The leaves keep the framework's
// refusal of child elements.
template <class TElement>
class CXMLEltParse_QUDElement : public CXMLElementParser
{
public:
    static std::shared_ptr<TElement> Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                            CQUDDesc* pQUDDesc)
    {
        if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(pQUDDesc))
            return nullptr;
        return std::shared_ptr<TElement>(new TElement(spParentParser, pQUDDesc));
    }
    bool HandleEnd() override { return true; }

protected:
    CXMLEltParse_QUDElement(const std::shared_ptr<CXMLElementParser>& spParentParser, CQUDDesc* pQUDDesc)
        : CXMLElementParser(TElement::ELEMENT_NAME, spParentParser), m_pQUDDesc(pQUDDesc)
    {
    }

    CQUDDesc* m_pQUDDesc;
};

// <update>: no attributes; any number of the four children, in any order.
class CXMLEltParse_update : public CXMLEltParse_QUDElement<CXMLEltParse_update>
{
public:
    static constexpr const char* ELEMENT_NAME = QUDXML_UPDATE;
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override;

private:
    friend class CXMLEltParse_QUDElement<CXMLEltParse_update>;
    using CXMLEltParse_QUDElement::CXMLEltParse_QUDElement;
};

// <product name>
class CXMLEltParse_update_product : public CXMLEltParse_QUDElement<CXMLEltParse_update_product>
{
public:
    static constexpr const char* ELEMENT_NAME = QUDXML_PRODUCT;
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;

private:
    friend class CXMLEltParse_QUDElement<CXMLEltParse_update_product>;
    using CXMLEltParse_QUDElement::CXMLEltParse_QUDElement;
};

// <playable name type>
class CXMLEltParse_update_playable : public CXMLEltParse_QUDElement<CXMLEltParse_update_playable>
{
public:
    static constexpr const char* ELEMENT_NAME = QUDXML_PLAYABLE;
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;

private:
    friend class CXMLEltParse_QUDElement<CXMLEltParse_update_playable>;
    using CXMLEltParse_QUDElement::CXMLEltParse_QUDElement;
};

// <content_warehouse server port>: both or neither; neither empties both fields.
class CXMLEltParse_update_content_warehouse : public CXMLEltParse_QUDElement<CXMLEltParse_update_content_warehouse>
{
public:
    static constexpr const char* ELEMENT_NAME = QUDXML_CONTENT_WAREHOUSE;
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;

private:
    friend class CXMLEltParse_QUDElement<CXMLEltParse_update_content_warehouse>;
    using CXMLEltParse_QUDElement::CXMLEltParse_QUDElement;
};

// <pointer value>
class CXMLEltParse_update_pointer : public CXMLEltParse_QUDElement<CXMLEltParse_update_pointer>
{
public:
    static constexpr const char* ELEMENT_NAME = QUDXML_POINTER;
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;

private:
    friend class CXMLEltParse_QUDElement<CXMLEltParse_update_pointer>;
    using CXMLEltParse_QUDElement::CXMLEltParse_QUDElement;
};
