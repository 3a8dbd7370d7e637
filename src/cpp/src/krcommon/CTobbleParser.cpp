#include "krcommon/CTobbleParser.h"

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"
#include "krcommon/platform/Disk.h"
#include "krcommon/platform/LargeBlockMemory.h"
#include "krcommon/platform/RetryOnEintr.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int FILE_READ_SIZE = 1024;
// An unfinished token at least this long is held back until a '>' comes; a shorter one costs
// little to read again, and holding it back would keep text behind it from its handler.
constexpr std::uint64_t LONG_TOKEN_BYTES = 64 * 1024;
// A gather buffer grown past this is given back once its bytes reached expat.
constexpr std::size_t KEPT_GATHER_BYTES = 1024 * 1024;

// Namespace mode reports "uri^local"; element parsers only see the local name.
CKRString LocalName(const XML_Char* szName)
{
    const char* pSeparator = std::strchr(szName, '^');
    return CKRString(pSeparator ? pSeparator + 1 : szName);
}

// Closes the descriptor when the read ends, however it ends.
class CReadDescriptor
{
public:
    explicit CReadDescriptor(int nFd) : m_nFd(nFd) {}
    ~CReadDescriptor()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    CReadDescriptor(const CReadDescriptor&) = delete;
    CReadDescriptor& operator=(const CReadDescriptor&) = delete;
    int Get() const { return m_nFd; }

private:
    int m_nFd;
};

// Opened without waiting, so that a FIFO or a device where a document should be is seen for
// what it is instead of blocking the reader; -1 for anything but a regular file.
int OpenRegularFile(const CKRString& rStrFilename)
{
    const int nFd = OpenRegularFileToRead(rStrFilename.c_str());
    if (nFd < 0 && errno == EINVAL)
        KR_LOG(TOBBLEXML, LVL_ERROR, "%s is not a regular file.", rStrFilename.c_str());
    return nFd;
}

// Reads up to uiCount bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadPiece(int nFd, void* pvBuffer, std::size_t uiCount)
{
    std::size_t uiDone = 0;
    while (uiDone < uiCount)
    {
        const ssize_t nRead =
            RetryOnEintr([&] { return ::read(nFd, static_cast<char*>(pvBuffer) + uiDone, uiCount - uiDone); });
        if (nRead < 0)
            return -1;
        if (nRead == 0)
            break;
        uiDone += static_cast<std::size_t>(nRead);
    }
    return static_cast<ssize_t>(uiDone);
}

// Expat's own buffer holds a whole unfinished token; it is large memory like the gathered pieces.
const XML_Memory_Handling_Suite LARGE_BLOCK_SUITE = {&LargeBlockAlloc, &LargeBlockRealloc, &LargeBlockFree};
const XML_Char NAMESPACE_SEPARATOR[] = "^";

} // namespace

void CTobbleParser::CFree::operator()(char* p) const
{
    LargeBlockFree(p);
}

CTobbleParser::CTobbleParser(const std::shared_ptr<CXMLElementParser>& spDocParser)
    : m_spCurEltParser(spDocParser)
{
    m_pExpatParser = XML_ParserCreate_MM(nullptr, &LARGE_BLOCK_SUITE, NAMESPACE_SEPARATOR);
    if (KR_CREATION_FAILED(m_pExpatParser))
        return;
    XML_SetUserData(m_pExpatParser, this);
    XML_SetElementHandler(m_pExpatParser, &CTobbleParser::OnStartElement, &CTobbleParser::OnEndElement);
    XML_SetCharacterDataHandler(m_pExpatParser, &CTobbleParser::OnCharacterData);
    XML_SetEntityDeclHandler(m_pExpatParser, &CTobbleParser::OnEntityDeclaration);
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

    const CReadDescriptor input(OpenRegularFile(rStrFilename));
    if (input.Get() < 0)
    {
        KR_LOG(TOBBLEXML, LVL_ERROR, "Failed to open file %s", rStrFilename.c_str());
        return false;
    }
    struct stat status;
    if (::fstat(input.Get(), &status) != 0)
        return false;
    // A file past the bound is refused before a byte of it is read.
    const auto uiSize = static_cast<std::uint64_t>(status.st_size);
    if (m_uMaxDocumentBytes > 0 && uiSize > m_uMaxDocumentBytes)
    {
        LogDocumentTooLarge(m_uMaxDocumentBytes);
        return false;
    }
    std::uint64_t uiBytesRead = 0;
    for (;;)
    {
        void* pvBuffer = GetParseBuffer(FILE_READ_SIZE);
        if (KR_IS_NULL(pvBuffer))
            return false;
        // Only the bytes read are handed on: a file that shrank since its size was taken ends
        // where it ends now, one that grew ends at the size taken.
        const auto uiWanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(uiSize - uiBytesRead, FILE_READ_SIZE));
        const ssize_t nRead = uiWanted > 0 ? ReadPiece(input.Get(), pvBuffer, uiWanted) : 0;
        if (nRead < 0)
        {
            KR_LOG(TOBBLEXML, LVL_ERROR, "Failed to read file %s", rStrFilename.c_str());
            return false;
        }
        uiBytesRead += static_cast<std::uint64_t>(nRead);
        const bool bFinished = static_cast<std::size_t>(nRead) < FILE_READ_SIZE || uiBytesRead == uiSize;
        const int nBytesRead = static_cast<int>(nRead);
        // The last piece of a file that ends on a piece boundary was already handed on.
        if (nBytesRead == 0 && uiBytesRead > 0)
            return FinishParsing();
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
    // What is gathered reaches expat in one call, whose length is an int.
    if (KR_IS_FALSE(m_nGathered <= static_cast<std::size_t>(INT_MAX - nBufferSize)))
        return nullptr;
    const std::size_t nNeeded = m_nGathered + static_cast<std::size_t>(nBufferSize);
    if (nNeeded > m_nGatherCapacity)
    {
        const std::size_t nCapacity = std::max(nNeeded, 2 * m_nGatherCapacity);
        char* pGrown = static_cast<char*>(LargeBlockRealloc(m_pGathered.get(), nCapacity));
        if (KR_IS_NULL(pGrown))
            return nullptr;
        (void)m_pGathered.release();
        m_pGathered.reset(pGrown);
        m_nGatherCapacity = nCapacity;
    }
    m_nOffered = static_cast<std::size_t>(nBufferSize);
    return m_pGathered.get() + m_nGathered;
}

bool CTobbleParser::ParseLastBuffer(int nLen, bool bFinished)
{
    if (KR_IS_FALSE(m_bIsParsing) || KR_IS_NULL(m_pExpatParser) || KR_IS_FALSE(nLen > 0))
        return false;
    const auto nFilled = static_cast<std::size_t>(nLen);
    if (KR_IS_FALSE(nFilled <= m_nOffered))
        return false;
    m_nOffered = 0;
    if (!CountDocumentBytes(nFilled))
    {
        // The pieces before the refused one are parsed first, as each would have been when it
        // came, so that a fault in them is still the one reported.
        if (HandOverGathered(false))
            LogDocumentTooLarge(m_uMaxDocumentBytes);
        return false;
    }
    const char* pPiece = m_pGathered.get() + m_nGathered;
    m_nGathered += nFilled;
    if (!m_bTokenEndMayHaveCome && GetBytesHeldByExpat() >= LONG_TOKEN_BYTES)
        m_bTokenEndMayHaveCome = std::memchr(pPiece, '>', nFilled) != nullptr;
    if (!bFinished && !IsWorthHandingOver())
        return true;
    return HandOverGathered(bFinished);
}

bool CTobbleParser::FinishParsing()
{
    if (KR_IS_FALSE(m_bIsParsing) || KR_IS_NULL(m_pExpatParser))
        return false;
    return HandOverGathered(true);
}

// Expat keeps the bytes of a token whose end it has not seen and reads them again, from the
// token's start, on its next call; between calls its current byte index is that start.
std::uint64_t CTobbleParser::GetBytesHeldByExpat()
{
    const XML_Index nAt = XML_GetCurrentByteIndex(m_pExpatParser);
    if (nAt < 0 || static_cast<std::uint64_t>(nAt) > m_uHandedBytes)
        return m_uHandedBytes;
    return m_uHandedBytes - static_cast<std::uint64_t>(nAt);
}

// Handing expat fewer new bytes than it holds, or a long token's bytes before its end can
// have come, would mostly have it read the same token again.
bool CTobbleParser::IsWorthHandingOver()
{
    const std::uint64_t uHeld = GetBytesHeldByExpat();
    if (m_nGathered < uHeld)
        return false;
    return uHeld < LONG_TOKEN_BYTES || m_bTokenEndMayHaveCome;
}

bool CTobbleParser::HandOverGathered(bool bFinished)
{
    if (m_nGathered == 0 && !bFinished)
        return true;
    ++m_nExpatCalls;
    m_uExpatBytesRead += GetBytesHeldByExpat() + m_nGathered;
    const int nLen = static_cast<int>(m_nGathered);
    m_uHandedBytes += m_nGathered;
    m_nGathered = 0;
    m_bTokenEndMayHaveCome = false;
    const bool bParsed = XML_Parse(m_pExpatParser, m_pGathered.get(), nLen, bFinished) == XML_STATUS_OK;
    if (bFinished || m_nGatherCapacity > KEPT_GATHER_BYTES)
    {
        m_pGathered.reset();
        m_nGatherCapacity = 0;
    }
    if (!bParsed)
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

bool CTobbleParser::CountDocumentBytes(std::uint64_t uBytes)
{
    m_uDocumentBytes += uBytes;
    return m_uMaxDocumentBytes == 0 || m_uDocumentBytes <= m_uMaxDocumentBytes;
}

void CTobbleParser::LogDocumentTooLarge(std::uint64_t uMaxBytes) const
{
    KR_LOG(TOBBLEXML, LVL_ERROR, "Document %s is larger than %llu bytes.", m_strFileName.c_str(),
           static_cast<unsigned long long>(uMaxBytes));
}

void CTobbleParser::LogParseError()
{
    const XML_Error eError = XML_GetErrorCode(m_pExpatParser);
    KR_LOG(TOBBLEXML, LVL_ERROR, "%s(%d:%d) - %d - %s", m_strFileName.c_str(),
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
            KR_LOG(TOBBLEXML, LVL_ERROR, "<%s> is not valid at the top level of a document.", rStrName.c_str());
        else
            KR_LOG(TOBBLEXML, LVL_ERROR, "<%s> is not valid inside of <%s>.", rStrName.c_str(),
                   m_spCurEltParser->GetName().c_str());
        return false;
    }
    spChild->SetOwningParser(this);
    if (!spChild->HandleStart(mapAttributes))
    {
        KR_LOG(TOBBLEXML, LVL_ERROR, "Child element <%s> failed to handle attributes.", rStrName.c_str());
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
        KR_LOG(TOBBLEXML, LVL_ERROR, "Tried to pop a <%s> when a <%s> was on top of the parse stack.", rStrName.c_str(),
               m_spCurEltParser->GetName().c_str());
        return false;
    }
    if (!m_spCurEltParser->HandleEnd())
    {
        KR_LOG(TOBBLEXML, LVL_ERROR, "Failed to handle end of <%s>", m_spCurEltParser->GetName().c_str());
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
    // One list serves every element of the document.
    XMLAttributeMap& rMapAttributes = pThis->m_mapAttributes;
    rMapAttributes.clear();
    for (const XML_Char** pAttr = aszAttributes; pAttr[0] != nullptr; pAttr += 2)
        rMapAttributes.AddUnlisted(pAttr[0], pAttr[1]);
    if (!pThis->PushElement(LocalName(szName), rMapAttributes))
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

// The system's own writers never declare entities, and an entity used many times over makes
// the parser hold far more than the document's size: a document that declares one is refused.
void XMLCALL CTobbleParser::OnEntityDeclaration(void* pUserData, const XML_Char* szEntityName, int, const XML_Char*,
                                                int, const XML_Char*, const XML_Char*, const XML_Char*,
                                                const XML_Char*)
{
    CTobbleParser* pThis = static_cast<CTobbleParser*>(pUserData);
    if (pThis->m_bStopped)
        return;
    KR_LOG(TOBBLEXML, LVL_ERROR, "%s declares entity '%s'; documents that declare entities are refused.",
           pThis->m_strFileName.c_str(), szEntityName);
    pThis->StopParser();
}

void CTobbleParser::DeliverCharData(const CKRString& rStrCharData)
{
    if (KR_CALL_FAILED(m_spCurEltParser->HandleCharData(rStrCharData)))
        StopParser();
}
