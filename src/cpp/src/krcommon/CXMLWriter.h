#pragma once
// Writes an XML document line by line into a consumer: the declaration first, one tag per line,
// one indentation unit per open element, LF line ends and no byte order mark. Misuse is collected
// as error texts for the caller to report, never logged here.

#include "krcommon/CDataConsumer.h"
#include "krcommon/CKRString.h"
#include "krcommon/CXMLAttributeList.h"

#include <vector>

// The first line of every document written.
extern const char* const XML_DECLARATION_LINE;

class CXMLWriter
{
public:
    // rStrIndent: the unit repeated once per open element (every document writer gives a TAB).
    explicit CXMLWriter(const CKRString& rStrIndent);
    ~CXMLWriter();
    CXMLWriter(const CXMLWriter&) = delete;
    CXMLWriter& operator=(const CXMLWriter&) = delete;

    void StartDocument(CDataConsumer* pOutput);
    void EndDocument();

    void StartElement(const CKRString& rStrName);
    void StartElement(const CKRString& rStrName, const CXMLAttributeList& attributes);
    void StartElement(const CKRString& rStrName, const CXMLAttributeList& attributes, const CKRString& rStrNamespace);
    void EndElement();

    // A leaf element on one line; "<name/>" when the text is empty.
    void WriteElement(const CKRString& rStrName, const CKRString& rStrText);
    void WriteElement(const CKRString& rStrName, const CXMLAttributeList& attributes, const CKRString& rStrText,
                      const CKRString& rStrNamespace = CKRString());

    // bSplitLongTags puts a start tag longer than 80 bytes over several lines, one attribute each.
    void StartCDATAElement(const CKRString& rStrName, const CXMLAttributeList& attributes,
                           const CKRString& rStrNamespace, bool bSplitLongTags);
    void EndCDATAElement();

    void WriteComment(const CKRString& rStrText);
    // A block of lines, re-indented: the common leading blanks of its lines are replaced by the
    // current indentation.
    void WriteText(const CKRString& rStrText);
    void WriteLine(const CKRString& rStrLine);

    static CKRString EscapeForDQAttrValue(const CKRString& rStrText);
    static CKRString EscapeForText(const CKRString& rStrText);

    bool HasErrors() const { return !m_vecErrors.empty(); }
    int GetErrorCount() const { return static_cast<int>(m_vecErrors.size()); }
    // The text of error nIndex, or an empty text outside the list.
    CKRString GetError(int nIndex) const;
    void ClearErrors() { m_vecErrors.clear(); }

private:
    void AddError(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void PushElement(const CKRString& rStrName);
    CKRString PopElement();
    void SetExtraIndentation(int nExtra);
    void UpdateIndentation();
    static CKRString BuildTag(const char* szPrefix, const CKRString& rStrName, const char* szSuffix,
                              const CXMLAttributeList& attributes, const CKRString& rStrNamespace);

    CKRString m_strIndentUnit;
    CDataConsumer* m_pOutput = nullptr;
    std::vector<CKRString> m_vecOpenElements;
    int m_nExtraIndentation = 0;
    CKRString m_strCurIndentation;
    bool m_bInCDATA = false;
    std::vector<CKRString> m_vecErrors;
};
