#include "krcommon/CTobbleParser.h"

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr int FILE_READ_SIZE = 1024;

// Namespace mode reports "uri^local"; element parsers only see the local name.
CKRString LocalName(const XML_Char* szName)
{
    const char* pSeparator = std::strchr(szName, '^');
    return CKRString(pSeparator ? pSeparator + 1 : szName);
}

} // namespace

CTobbleParser::CTobbleParser(const std::shared_ptr<CXMLElementParser>& spDocParser)
    : m_spCurEltParser(spDocParser)
{
    m_pExpatParser = XML_ParserCreateNS(nullptr, '^');
    if (KR_CREATION_FAILED(m_pExpatParser))
        return;
    XML_SetUserData(m_pExpatParser, this);
    XML_SetElementHandler(m_pExpatParser, &CTobbleParser::OnStartElement, &CTobbleParser::OnEndElement);
    XML_SetCharacterDataHandler(m_pExpatParser, &CTobbleParser::OnCharacterData);
    if (m_spCurEltParser)
        m_spCurEltParser->SetOwningParser(this);
}

CTobbleParser::~CTobbleParser()
{
    if (m_pExpatParser)
        XML_ParserFree(m_pExpatParser);
    m_spCurEltParser.reset();
}

bool CTobbleParser::IsValid() const
{
    return m_pExpatParser != nullptr && m_spCurEltParser != nullptr;
}

int CTobbleParser::GetCurLineNumber()
{
    if (KR_IS_NULL(m_pExpatParser))
        return -1;
    return static_cast<int>(XML_GetCurrentLineNumber(m_pExpatParser));
}

int CTobbleParser::GetCurColumnNumber()
{
    if (KR_IS_NULL(m_pExpatParser))
        return -1;
    return static_cast<int>(XML_GetCurrentColumnNumber(m_pExpatParser));
}

bool CTobbleParser::ParseFile(const CKRString& rStrFilename)
{
    if (KR_CALL_FAILED(StartParsing(rStrFilename)))
        return false;
    const std::string strDirectory = std::filesystem::path(rStrFilename.View()).parent_path().native();
    m_strFileDirectory.assign(strDirectory.data(), strDirectory.size());

    std::ifstream input(std::filesystem::path(rStrFilename.View()), std::ios::in | std::ios::binary);
    if (!input.is_open())
    {
        KR_LOG(TOBBLEXML, 1, "Failed to open file %s", rStrFilename.c_str());
        return false;
    }
    for (;;)
    {
        void* pvBuffer = GetParseBuffer(FILE_READ_SIZE);
        if (KR_IS_NULL(pvBuffer))
            return false;
        input.read(static_cast<char*>(pvBuffer), FILE_READ_SIZE);
        // The count read, not the size seen at open: a file that shrinks meanwhile must not
        // hand expat bytes that were never read.
        const int nBytesRead = static_cast<int>(input.gcount());
        const bool bFinished = input.peek() == std::ifstream::traits_type::eof();
        if (KR_CALL_FAILED(ParseLastBuffer(nBytesRead, bFinished)))
            return false;
        if (bFinished)
            return true;
    }
}

bool CTobbleParser::StartParsing(const CKRString& rStrName)
{
    if (KR_IS_FALSE(IsValid()) || KR_IS_FALSE(!m_bHasParsed) || KR_IS_FALSE(!m_bIsParsing))
        return false;
    m_strFileName = rStrName;
    m_bIsParsing = true;
    return true;
}

void* CTobbleParser::GetParseBuffer(int nBufferSize)
{
    if (KR_IS_FALSE(m_bIsParsing) || KR_IS_NULL(m_pExpatParser) || KR_IS_FALSE(nBufferSize > 0))
        return nullptr;
    void* pvBuffer = XML_GetBuffer(m_pExpatParser, nBufferSize);
    if (KR_IS_NULL(pvBuffer))
        return nullptr;
    return pvBuffer;
}

bool CTobbleParser::ParseLastBuffer(int nLen, bool bFinished)
{
    if (KR_IS_FALSE(m_bIsParsing) || KR_IS_NULL(m_pExpatParser) || KR_IS_FALSE(nLen > 0))
        return false;
    return ParseBytes(nullptr, nLen, bFinished, true);
}

bool CTobbleParser::FinishParsing()
{
    if (KR_IS_FALSE(m_bIsParsing) || KR_IS_NULL(m_pExpatParser))
        return false;
    return ParseBytes(nullptr, 0, true, false);
}

bool CTobbleParser::ParseBytes(const char* pBytes, int nLen, bool bFinished, bool bInBuffer)
{
    const XML_Status status = bInBuffer ? XML_ParseBuffer(m_pExpatParser, nLen, bFinished)
                                        : XML_Parse(m_pExpatParser, pBytes, nLen, bFinished);
    if (status != XML_STATUS_OK)
    {
        LogParseError();
        return false;
    }
    if (bFinished)
    {
        m_bIsParsing = false;
        m_bHasParsed = true;
    }
    return true;
}

void CTobbleParser::LogParseError()
{
    const XML_Error eError = XML_GetErrorCode(m_pExpatParser);
    KR_LOG(TOBBLEXML, 1, "%s(%d:%d) - %d - %s", m_strFileName.c_str(),
           static_cast<int>(XML_GetCurrentLineNumber(m_pExpatParser)),
           static_cast<int>(XML_GetCurrentColumnNumber(m_pExpatParser)), static_cast<int>(eError),
           XML_ErrorString(eError));
}

void CTobbleParser::StopParser()
{
    m_bStopped = true;
    XML_StopParser(m_pExpatParser, XML_FALSE);
}

bool CTobbleParser::PushElement(const CKRString& rStrName, const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spCurEltParser))
        return false;
    std::shared_ptr<CXMLElementParser> spChild = m_spCurEltParser->HandleChildElement(rStrName);
    if (!spChild)
    {
        if (m_spCurEltParser->GetName().empty())
            KR_LOG(TOBBLEXML, 1, "<%s> is not valid at the top level of a document.", rStrName.c_str());
        else
            KR_LOG(TOBBLEXML, 1, "<%s> is not valid inside of <%s>.", rStrName.c_str(),
                   m_spCurEltParser->GetName().c_str());
        return false;
    }
    spChild->SetOwningParser(this);
    if (!spChild->HandleStart(mapAttributes))
    {
        KR_LOG(TOBBLEXML, 1, "Child element <%s> failed to handle attributes.", rStrName.c_str());
        return false;
    }
    m_spCurEltParser = std::move(spChild);
    return true;
}

bool CTobbleParser::PopElement(const CKRString& rStrName)
{
    if (KR_IS_NULL(m_spCurEltParser))
        return false;
    if (rStrName != m_spCurEltParser->GetName())
    {
        KR_LOG(TOBBLEXML, 1, "Tried to pop a <%s> when a <%s> was on top of the parse stack.", rStrName.c_str(),
               m_spCurEltParser->GetName().c_str());
        return false;
    }
    if (!m_spCurEltParser->HandleEnd())
    {
        KR_LOG(TOBBLEXML, 1, "Failed to handle end of <%s>", m_spCurEltParser->GetName().c_str());
        return false;
    }
    m_spCurEltParser = m_spCurEltParser->GetParent();
    if (KR_IS_NULL(m_spCurEltParser))
        return false;
    return true;
}

void XMLCALL CTobbleParser::OnStartElement(void* pUserData, const XML_Char* szName, const XML_Char** aszAttributes)
{
    CTobbleParser* pThis = static_cast<CTobbleParser*>(pUserData);
    if (pThis->m_bStopped)
        return;
    XMLAttributeMap mapAttributes;
    for (const XML_Char** pAttr = aszAttributes; pAttr[0] != nullptr; pAttr += 2)
        mapAttributes.emplace(pAttr[0], pAttr[1]);
    if (!pThis->PushElement(LocalName(szName), mapAttributes))
        pThis->StopParser();
}

void XMLCALL CTobbleParser::OnEndElement(void* pUserData, const XML_Char* szName)
{
    CTobbleParser* pThis = static_cast<CTobbleParser*>(pUserData);
    if (pThis->m_bStopped)
        return;
    if (!pThis->PopElement(LocalName(szName)))
        pThis->StopParser();
}

void XMLCALL CTobbleParser::OnCharacterData(void* pUserData, const XML_Char* pText, int nLen)
{
    CTobbleParser* pThis = static_cast<CTobbleParser*>(pUserData);
    if (pThis->m_bStopped)
        return;
    pThis->DeliverCharData(CKRString(pText, static_cast<std::size_t>(nLen)));
}

void CTobbleParser::DeliverCharData(const CKRString& rStrCharData)
{
    if (KR_CALL_FAILED(m_spCurEltParser->HandleCharData(rStrCharData)))
        StopParser();
}
