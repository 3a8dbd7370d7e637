#pragma once
// The element handlers of a pocket descriptor document, one class per element. Each acts at
// its start tag and calls the descriptor's setters at once, so the descriptor grows element
// by element; the order rules read the descriptor's own state. Targets are plain pointers the
// handlers do not own.

#include "krcommon/CXMLElementParser.h"
#include "krcommon/Verify.h"
#include "quillmoor/pocket/internal/PocketDescXMLNames.h"

#include <memory>
#include <new>

class CPocketDesc;
class CPD_Server;
class CPD_Client;

// How a target is named in the reports: the argument of Create, the member of a handler.
template <class TTarget>
struct QPDTargetNames;
template <>
struct QPDTargetNames<CPocketDesc>
{
    static constexpr const char* ARGUMENT = "pPocketDesc";
    static constexpr const char* MEMBER = "m_pPocketDesc";
};
template <>
struct QPDTargetNames<CPD_Server>
{
    static constexpr const char* ARGUMENT = "pServerDesc";
    static constexpr const char* MEMBER = "m_pServerDesc";
};
template <>
struct QPDTargetNames<CPD_Client>
{
    static constexpr const char* ARGUMENT = "pClientDesc";
    static constexpr const char* MEMBER = "m_pClientDesc";
};

// The document level: takes <pocket> alone. The framework never starts or ends it.
class CXMLEltParse_DocQPD : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_DocQPD> Create(CPocketDesc* pPocketDesc);
    bool HandleStart(const XMLAttributeMap&) override { return false; }
    bool HandleEnd() override { return false; }
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override;

private:
    explicit CXMLEltParse_DocQPD(CPocketDesc* pPocketDesc);
    CPocketDesc* m_pPocketDesc;
};

// What every element handler shares: made by Create with the parent handler and the target,
// named TElement::ELEMENT_NAME, accepting its end. Leaves keep the framework's refusal of
// child elements.
template <class TElement, class TTarget>
class CXMLEltParse_QPDElement : public CXMLElementParser
{
public:
    static std::shared_ptr<TElement> Create(const std::shared_ptr<CXMLElementParser>& spParentParser, TTarget* pTarget)
    {
        if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL_NAMED(pTarget, QPDTargetNames<TTarget>::ARGUMENT))
            return nullptr;
        return std::shared_ptr<TElement>(new (std::nothrow) TElement(spParentParser, pTarget));
    }
    bool HandleEnd() override { return true; }

protected:
    CXMLEltParse_QPDElement(const std::shared_ptr<CXMLElementParser>& spParentParser, TTarget* pTarget)
        : CXMLElementParser(TElement::ELEMENT_NAME, spParentParser), m_pTarget(pTarget)
    {
    }
    // False after the report when the target is missing.
    bool IsTargetMissing() const { return KR_IS_NULL_NAMED(m_pTarget, QPDTargetNames<TTarget>::MEMBER); }

    TTarget* m_pTarget;
};

#define QPD_ELEMENT_HANDLER(ClassName, Target, szElement, ...)                                        \
    class ClassName : public CXMLEltParse_QPDElement<ClassName, Target>                                 \
    {                                                                                                   \
    public:                                                                                             \
        static constexpr const char* ELEMENT_NAME = szElement;                                         \
        bool HandleStart(const XMLAttributeMap& mapAttributes) override;                               \
        __VA_ARGS__                                                                                     \
                                                                                                        \
    private:                                                                                            \
        friend class CXMLEltParse_QPDElement<ClassName, Target>;                                        \
        using CXMLEltParse_QPDElement::CXMLEltParse_QPDElement;                                         \
    };

#define QPD_WITH_CHILDREN std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override;

// <pocket id>
QPD_ELEMENT_HANDLER(CXMLEltParse_pocket, CPocketDesc, QPDXML_POCKET, QPD_WITH_CHILDREN)
// <product file name release>
QPD_ELEMENT_HANDLER(CXMLEltParse_pocket_product, CPocketDesc, QPDXML_PRODUCT)
// <playable hash> or <playable owner type name version>
QPD_ELEMENT_HANDLER(CXMLEltParse_pocket_playable, CPocketDesc, QPDXML_PLAYABLE)
// <options locale server-address server-port>
QPD_ELEMENT_HANDLER(CXMLEltParse_pocket_options, CPocketDesc, QPDXML_OPTIONS)
// <server>, holding the server operations
QPD_ELEMENT_HANDLER(CXMLEltParse_pocket_server, CPocketDesc, QPDXML_SERVER, QPD_WITH_CHILDREN)
// <user-join user-id name>
QPD_ELEMENT_HANDLER(CXMLEltParse_pocket_server_userjoin, CPD_Server, QPDXML_USER_JOIN)
// <set-server-attribute name value>
QPD_ELEMENT_HANDLER(CXMLEltParse_pocket_server_setserverattribute, CPD_Server, QPDXML_SET_SERVER_ATTR)
// <set-user-attribute user-id name value>
QPD_ELEMENT_HANDLER(CXMLEltParse_pocket_server_setuserattribute, CPD_Server, QPDXML_SET_USER_ATTR)
// <client user-id width height fullscreen refresh-rate>, holding the client operations
QPD_ELEMENT_HANDLER(CXMLEltParse_pocket_client, CPocketDesc, QPDXML_CLIENT, QPD_WITH_CHILDREN)
// <set-client-attribute name value>
QPD_ELEMENT_HANDLER(CXMLEltParse_pocket_client_setclientattribute, CPD_Client, QPDXML_SET_CLIENT_ATTR)

#undef QPD_WITH_CHILDREN
#undef QPD_ELEMENT_HANDLER
