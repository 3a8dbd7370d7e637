#pragma once
// The document level of a save or mod description: no tags of its own, exactly one top-level
// element, whose handler is made by TRoot::Create(parent, product).

#include "krcommon/CXMLElementParser.h"
#include "quillmoor/QuillmoorLog.h"

#include <memory>

class CProduct;

template <class TRoot>
class CXMLEltParse_ItemDocument : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_ItemDocument> Create(const std::shared_ptr<CProduct>& spProduct)
    {
        if (KR_HANDED_IN_NULL(spProduct))
            return nullptr;
        return std::shared_ptr<CXMLEltParse_ItemDocument>(new CXMLEltParse_ItemDocument(spProduct));
    }

    bool HandleStart(const XMLAttributeMap&) override { return false; }
    bool HandleEnd() override { return false; }

    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName != TRoot::ELEMENT_NAME)
        {
            KR_LOG(QUILLMOOR, 1, "<%s> is not a valid top level element", rStrName.c_str());
            return nullptr;
        }
        return TRoot::Create(shared_from_this(), m_spProduct);
    }

private:
    explicit CXMLEltParse_ItemDocument(const std::shared_ptr<CProduct>& spProduct)
        : CXMLElementParser(CKRString(), nullptr), m_spProduct(spProduct)
    {
    }

    std::shared_ptr<CProduct> m_spProduct;
};
