#pragma once
// The document level of a description file: it has no tags of its own and takes exactly one
// top-level element, whose handler is made as TRoot(name, parent, state).

#include "krcommon/CXMLElementParser.h"
#include "quillmoor/QuillmoorLog.h"

#include <memory>

template <class TRoot, class TState>
class CXMLEltParse_Document : public CXMLElementParser
{
public:
    CXMLEltParse_Document(const char* szRootName, TState& rState)
        : CXMLElementParser(CKRString(), nullptr), m_szRootName(szRootName), m_rState(rState)
    {
    }

    bool HandleStart(const XMLAttributeMap&) override { return false; }
    bool HandleEnd() override { return false; }

    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName != m_szRootName)
        {
            KR_LOG(QUILLMOOR, 1, "<%s> is not a valid top level element", rStrName.c_str());
            return nullptr;
        }
        return std::make_shared<TRoot>(rStrName, shared_from_this(), m_rState);
    }

private:
    const char* m_szRootName;
    TState& m_rState;
};
