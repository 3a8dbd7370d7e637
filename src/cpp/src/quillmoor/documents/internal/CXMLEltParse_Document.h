#pragma once
// The document level of a description file: it has no tags of its own and takes exactly one
// top-level element, TRoot::ELEMENT_NAME, whose handler is made as every handler is, by
// TRoot::Create(parent, state). TState is what the handlers fill or act on (a reference to a
// list, or the product).

#include "krcommon/CXMLElementParser.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/XMLAttributeChecks.h"

#include <memory>
#include <type_traits>

template <class TRoot, class TState>
class CXMLEltParse_Document : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_Document> Create(TState state)
    {
        // A state held by value is the product of a save or mod document, which must be there.
        if constexpr (!std::is_reference_v<TState>)
        {
            const TState& spProduct = state;
            if (KR_HANDED_IN_NULL(spProduct))
                return nullptr;
        }
        return std::shared_ptr<CXMLEltParse_Document>(new CXMLEltParse_Document(state));
    }

    bool HandleStart(const XMLAttributeMap&) override { return false; }
    bool HandleEnd() override { return false; }

    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName != TRoot::ELEMENT_NAME)
            return RefuseTopLevel(rStrName);
        return TRoot::Create(shared_from_this(), m_state);
    }

private:
    explicit CXMLEltParse_Document(TState state) : CXMLElementParser(CKRString(), nullptr), m_state(state) {}

    TState m_state;
};
