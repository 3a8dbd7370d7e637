#pragma once
// One element parser per open element: a document reader derives one class per element path,
// and each parser makes the parser of a child element when the child starts.

#include "krcommon/CKRString.h"
#include "krcommon/CXMLAttributes.h"

#include <memory>
#include <unordered_map>
#include <vector>

class CTobbleParser;

// Attribute name (as expat reports it) to value, in document order.
using XMLAttributeMap = CXMLAttributes;

class CXMLElementParser : public std::enable_shared_from_this<CXMLElementParser>
{
public:
    // An empty name marks the document-level parser, which has no parent.
    CXMLElementParser(const CKRString& rStrName, const std::shared_ptr<CXMLElementParser>& spParent);
    virtual ~CXMLElementParser();
    CXMLElementParser(const CXMLElementParser&) = delete;
    CXMLElementParser& operator=(const CXMLElementParser&) = delete;

    // The element's attributes; false stops the parse.
    virtual bool HandleStart(const XMLAttributeMap& mapAttributes) = 0;
    // The element's end tag; false stops the parse.
    virtual bool HandleEnd() = 0;
    // One piece of the element's text; a text can arrive in several pieces.
    virtual bool HandleCharData(const CKRString& rStrCharData);
    // The parser of a child element, or an empty pointer when the child is not allowed.
    virtual std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName);

    const CKRString& GetName() const { return m_strName; }
    const std::shared_ptr<CXMLElementParser>& GetParent() const { return m_spParent; }
    // The owning parser's file name and directory; empty before the element was pushed.
    CKRString GetCurFileName() const;
    CKRString GetCurFileDirectory() const;

    // The one attribute out of the candidates that is present. An empty candidate allows none
    // of them to be present (its index is then the result). Returns the candidate's index and
    // sets the value, or -1 with an empty value after logging why.
    int GetSingleAttribute(const XMLAttributeMap& mapAttributes, const std::vector<CKRString>& vecCandidates,
                           CKRString& rStrValue) const;

    // Set by the owning parser when the element is pushed; the parser outlives its elements' use.
    void SetOwningParser(CTobbleParser* pParser) { m_pOwningParser = pParser; }
    // Null before the element was pushed.
    CTobbleParser* GetOwningParser() const { return m_pOwningParser; }

private:
    CKRString m_strName;
    std::shared_ptr<CXMLElementParser> m_spParent;
    CTobbleParser* m_pOwningParser = nullptr;
};
