/*
 * Writes an XML document line by line to a data consumer, indenting each line by one unit per open
 * element plus any extra levels. StartDocument must come first and EndDocument last. Between them,
 * start and end calls keep a stack of open element names that gives both the indentation and the
 * name of each end tag. Misuse, such as writing outside a document, ending an element that was
 * never started, or starting one inside CDATA, is recorded as an error message and the call writes
 * nothing. Text and attribute values are escaped on output, except text inside a CDATA element.
 */
#include "krcommon/CXMLWriter.h"

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"

#include <algorithm>
#include <cstdarg>

const char* const XML_DECLARATION_LINE = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

namespace {

// A CDATA start tag longer than this, counting its "><![CDATA[" ending, is split over several
// lines when the caller asks for it.
constexpr std::size_t SPLIT_TAG_LENGTH = 80;

// XML 1.0 has no encoding for the control characters below 32 other than TAB, LF and CR, so
// they are dropped, from element text as from attribute values; each drop is logged. A reader
// turns a raw CR into LF, and in an attribute value TAB and LF into blanks, so those are
// written as character references: the text reads back byte for byte.
CKRString EscapeMarkup(const CKRString& rStrText, bool bAttributeValue)
{
    // Counts each dropped control character by code, so the warnings are logged after the loop,
    // one per dropped character, in code order.
    unsigned int auDropped[32] = {};
    CKRString strResult;
    strResult.reserve(rStrText.size() + rStrText.size() / 8);
    for (const char ch : rStrText)
    {
        const unsigned char uch = static_cast<unsigned char>(ch);
        // Every control character except TAB, LF and CR is dropped. Those three become references
        // in an attribute value, e.g. "a\tb" gives "a&#9;b", while in text only CR does, as &#13;.
        if (ch == '&')
            strResult += "&amp;";
        else if (ch == '<')
            strResult += "&lt;";
        else if (ch == '>')
            strResult += "&gt;";
        else if (ch == '"' && bAttributeValue)
            strResult += "&quot;";
        else if (uch >= 1 && uch < 32 && uch != '\t' && uch != '\n' && uch != '\r')
            ++auDropped[uch];
        else if ((uch >= 1 && uch < 32 && bAttributeValue) || ch == '\r')
            strResult += CKRString::FormatString("&#%d;", uch);
        else
            strResult += ch;
    }
    for (unsigned int uCode = 1; uCode < 32; ++uCode)
    {
        for (unsigned int n = 0; n < auDropped[uCode]; ++n)
            KR_LOG(KRCOMMON, LVL_WARN, "Control character 0x%02x discarded (no valid xml encoding)", uCode);
    }
    return strResult;
}

bool IsBlankPiece(const CKRString& rStrPiece)
{
    return rStrPiece.find_first_not_of(" \t") == CKRString::npos;
}

// An all-blank piece yields its whole length.
std::size_t LeadingBlanks(const CKRString& rStrPiece)
{
    const std::size_t nAt = rStrPiece.find_first_not_of(" \t");
    return nAt == CKRString::npos ? rStrPiece.size() : nAt;
}

} // namespace

CXMLWriter::CXMLWriter(const CKRString& rStrIndent) : m_strIndentUnit(rStrIndent) {}

CXMLWriter::~CXMLWriter() = default;

void CXMLWriter::AddError(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    m_vecErrors.push_back(CKRString::FormatStringV(szFormat, args));
    va_end(args);
}

// An index outside the error list yields an empty string instead of failing.
CKRString CXMLWriter::GetError(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetErrorCount())
        return CKRString();
    return m_vecErrors[nIndex];
}

// Rebuilt after each change of depth; e.g. unit "  " with two open elements and one extra level
// gives six blanks.
void CXMLWriter::UpdateIndentation()
{
    m_strCurIndentation.clear();
    const std::size_t nLevels = m_vecOpenElements.size() + static_cast<std::size_t>(m_nExtraIndentation);
    for (std::size_t n = 0; n < nLevels; ++n)
        m_strCurIndentation += m_strIndentUnit;
}

void CXMLWriter::SetExtraIndentation(int nExtra)
{
    m_nExtraIndentation = nExtra;
    UpdateIndentation();
}

void CXMLWriter::PushElement(const CKRString& rStrName)
{
    m_vecOpenElements.push_back(rStrName);
    UpdateIndentation();
}

CKRString CXMLWriter::PopElement()
{
    CKRString strName = std::move(m_vecOpenElements.back());
    m_vecOpenElements.pop_back();
    UpdateIndentation();
    return strName;
}

// Every line is written with the current indentation before it and LF after it; without a started
// document the line is only recorded as an error.
void CXMLWriter::WriteLine(const CKRString& rStrLine)
{
    if (m_pOutput == nullptr)
    {
        AddError("Tried to write line when not in a document.");
        return;
    }
    CKRString strLine;
    strLine.reserve(m_strCurIndentation.size() + rStrLine.size() + 1);
    strLine += m_strCurIndentation;
    strLine += rStrLine;
    strLine += '\n';
    if (!m_pOutput->ConsumeRawUTF8String(strLine))
        AddError("Failed to write line to output file.");
}

void CXMLWriter::StartDocument(CDataConsumer* pOutput)
{
    if (m_pOutput != nullptr)
    {
        AddError("Tried to start a new document while already writing to an existing document.");
        return;
    }
    if (pOutput == nullptr)
    {
        AddError("Handed in NULL output consumer.");
        return;
    }
    m_pOutput = pOutput;
    // Open elements are cleared so that the declaration is indented by the extra levels only.
    m_vecOpenElements.clear();
    UpdateIndentation();
    WriteLine(XML_DECLARATION_LINE);
}

// Open elements only produce an error; the output is detached anyway, so a later StartDocument can
// begin again.
void CXMLWriter::EndDocument()
{
    if (!m_vecOpenElements.empty())
        AddError("Tried to end the document while inside of an element.");
    m_pOutput = nullptr;
}

// Builds prefix, name, an xmlns attribute when a namespace is given, then each attribute with its
// value escaped, then the suffix; e.g. ("<", "a", "/>", {x:"1"}, "") gives <a x="1"/>. Attribute
// names are not escaped.
CKRString CXMLWriter::BuildTag(const char* szPrefix, const CKRString& rStrName, const char* szSuffix,
                               const CXMLAttributeList& attributes, const CKRString& rStrNamespace)
{
    CKRString strTag = szPrefix;
    strTag += rStrName;
    if (!rStrNamespace.empty())
        strTag += " xmlns=\"" + rStrNamespace + "\"";
    for (const auto& [strName, strValue] : attributes.GetAttributes())
        strTag += " " + strName + "=\"" + EscapeForDQAttrValue(strValue) + "\"";
    strTag += szSuffix;
    return strTag;
}

void CXMLWriter::StartElement(const CKRString& rStrName)
{
    StartElement(rStrName, CXMLAttributeList(), CKRString());
}

void CXMLWriter::StartElement(const CKRString& rStrName, const CXMLAttributeList& attributes)
{
    StartElement(rStrName, attributes, CKRString());
}

void CXMLWriter::StartElement(const CKRString& rStrName, const CXMLAttributeList& attributes,
                              const CKRString& rStrNamespace)
{
    if (m_bInCDATA)
    {
        AddError("Tried to start element <%s> while in a CDATA section", rStrName.c_str());
        return;
    }
    // The tag is written before the push, so it sits at the parent's depth and the children sit
    // one level deeper.
    WriteLine(BuildTag("<", rStrName, ">", attributes, rStrNamespace));
    PushElement(rStrName);
}

void CXMLWriter::EndElement()
{
    if (m_bInCDATA)
    {
        AddError("Tried to end an element while in a CDATA section");
        return;
    }
    if (m_vecOpenElements.empty())
    {
        AddError("Got call to end element when no element had been started.");
        return;
    }
    // Popping first puts the end tag back at the depth of its start tag.
    const CKRString strName = PopElement();
    WriteLine(BuildTag("</", strName, ">", CXMLAttributeList(), CKRString()));
}

void CXMLWriter::WriteElement(const CKRString& rStrName, const CKRString& rStrText)
{
    WriteElement(rStrName, CXMLAttributeList(), rStrText);
}

void CXMLWriter::WriteElement(const CKRString& rStrName, const CXMLAttributeList& attributes,
                              const CKRString& rStrText, const CKRString& rStrNamespace)
{
    if (m_bInCDATA)
    {
        AddError("Tried to write element <%s> while in a CDATA section", rStrName.c_str());
        return;
    }
    // Empty text gives a self-closing tag; otherwise the start tag, the escaped text and the end
    // tag share one line.
    if (rStrText.empty())
    {
        WriteLine(BuildTag("<", rStrName, "/>", attributes, rStrNamespace));
        return;
    }
    WriteLine(BuildTag("<", rStrName, ">", attributes, rStrNamespace) + EscapeForText(rStrText) +
              BuildTag("</", rStrName, ">", CXMLAttributeList(), CKRString()));
}

void CXMLWriter::StartCDATAElement(const CKRString& rStrName, const CXMLAttributeList& attributes,
                                   const CKRString& rStrNamespace, bool bSplitLongTags)
{
    static const char CDATA_SUFFIX[] = "><![CDATA[";
    if (m_bInCDATA)
    {
        AddError("Tried to start element <%s> while in a CDATA section", rStrName.c_str());
        return;
    }
    const CKRString strTag = BuildTag("<", rStrName, CDATA_SUFFIX, attributes, rStrNamespace);
    // When split, with unit "  " at the outermost depth, the output is "<a", then each attribute
    // on its own line one level in, then "><![CDATA[" back at the outermost depth.
    if (!bSplitLongTags || strTag.size() <= SPLIT_TAG_LENGTH)
    {
        WriteLine(strTag);
    }
    else
    {
        WriteLine("<" + rStrName);
        SetExtraIndentation(m_nExtraIndentation + 1);
        if (!rStrNamespace.empty())
            WriteLine("xmlns=\"" + rStrNamespace + "\"");
        for (const auto& [strName, strValue] : attributes.GetAttributes())
            WriteLine(strName + "=\"" + EscapeForDQAttrValue(strValue) + "\"");
        SetExtraIndentation(m_nExtraIndentation - 1);
        WriteLine(CDATA_SUFFIX);
    }
    PushElement(rStrName);
    // From here until EndCDATAElement, element and comment calls are refused, and WriteText passes
    // text through unescaped.
    m_bInCDATA = true;
}

void CXMLWriter::EndCDATAElement()
{
    if (!m_bInCDATA)
    {
        AddError("Tried to end a CDATA element while not in a CDATA element.");
        return;
    }
    if (m_vecOpenElements.empty())
    {
        AddError("Got call to end element when no element had been started.");
        return;
    }
    // The end marker is written after the pop, so it lines up with the start tag.
    const CKRString strName = PopElement();
    m_bInCDATA = false;
    WriteLine(BuildTag("]]></", strName, ">", CXMLAttributeList(), CKRString()));
}

void CXMLWriter::WriteComment(const CKRString& rStrText)
{
    if (m_bInCDATA)
    {
        AddError("Tried to write a comment while in a CDATA section.");
        return;
    }
    // A one-line comment stays on one line; otherwise each of its lines goes between the markers,
    // one unit deeper than they are.
    if (rStrText.find('\n') == CKRString::npos)
    {
        WriteLine("<!-- " + rStrText + " -->");
        return;
    }
    WriteLine("<!--");
    for (const CKRString& strLine : SplitString(rStrText, "\n"))
        WriteLine(m_strIndentUnit + strLine);
    WriteLine("-->");
}

void CXMLWriter::WriteText(const CKRString& rStrText)
{
    // Splits the text into lines after escaping it (outside CDATA); a single piece is written as
    // it is, blanks included.
    const std::vector<CKRString> vecPieces = SplitString(m_bInCDATA ? rStrText : EscapeForText(rStrText), "\n");
    if (vecPieces.size() == 1)
    {
        WriteLine(vecPieces.front());
        return;
    }
    auto itFirst = vecPieces.begin();
    auto itEnd = vecPieces.end();
    // Blank pieces at either end are skipped; if every piece is blank, nothing is written.
    while (itFirst != itEnd && IsBlankPiece(*itFirst))
        ++itFirst;
    while (itEnd != itFirst && IsBlankPiece(*(itEnd - 1)))
        --itEnd;

    // The longest run of leading blanks that every non-empty piece starts with.
    const CKRString* pStrReference = nullptr;
    std::size_t nCommon = 0;
    // Example: "  a", "", "    b" share two leading blanks, so they are written as "a", "", "  b";
    // a tab and a space at the same position end the shared run.
    for (auto it = itFirst; it != itEnd; ++it)
    {
        if (it->empty())
            continue;
        if (pStrReference == nullptr)
        {
            pStrReference = &*it;
            nCommon = LeadingBlanks(*it);
            continue;
        }
        const std::size_t nLimit = std::min(nCommon, LeadingBlanks(*it));
        std::size_t nSame = 0;
        while (nSame < nLimit && (*it)[nSame] == (*pStrReference)[nSame])
            ++nSame;
        nCommon = nSame;
    }
    // Empty pieces are not stripped; each still becomes its own indented line.
    for (auto it = itFirst; it != itEnd; ++it)
        WriteLine(it->empty() ? *it : CKRString(it->substr(nCommon)));
}

CKRString CXMLWriter::EscapeForDQAttrValue(const CKRString& rStrText)
{
    return EscapeMarkup(rStrText, true);
}

CKRString CXMLWriter::EscapeForText(const CKRString& rStrText)
{
    return EscapeMarkup(rStrText, false);
}
