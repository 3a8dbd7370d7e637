#pragma once
// Reads one XML document through expat and hands every element to a chain of element
// parsers: the document-level parser makes the parser of the root, each element parser the
// parsers of its children. A document is parsed from a file in one call, or fed in pieces.
//
// Pieces are gathered before expat sees them while expat holds an unfinished token (a long
// comment, tag or processing instruction) larger than what was gathered: expat (before 2.6)
// reads such a token again from its start on every call, so handing it every small piece would
// read a long token once per piece. Handing it at least as many new bytes as it holds keeps
// every byte read a bounded number of times. A long token is moreover held back until a '>'
// has come, since every such token ends in one: a long comment is then read once, as in a
// document parsed whole. An ordinary document still reaches expat piece by piece, as it comes.

#include "krcommon/CKRString.h"
#include "krcommon/CXMLElementParser.h"

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class CTobbleParser
{
public:
    explicit CTobbleParser(const std::shared_ptr<CXMLElementParser>& spDocParser);
    virtual ~CTobbleParser();
    CTobbleParser(const CTobbleParser&) = delete;
    CTobbleParser& operator=(const CTobbleParser&) = delete;

    // Parses the whole file, read 1024 bytes at a time. Only a regular file is read; anything
    // else (a FIFO, a device) is refused without waiting on it.
    bool ParseFile(const CKRString& rStrFilename);

    // Incremental form: StartParsing once, then for each piece GetParseBuffer, fill it and
    // ParseLastBuffer. The name only appears in error messages. A piece may be parsed later
    // than the call that hands it in (see above), at the latest when the document ends.
    bool StartParsing(const CKRString& rStrName);
    void* GetParseBuffer(int nBufferSize);
    bool ParseLastBuffer(int nLen, bool bFinished);
    // Ends a document fed in pieces without a last one: fails when the document is not
    // complete, so a truncated download is never taken for a whole document.
    bool FinishParsing();

    int GetCurLineNumber();
    int GetCurColumnNumber();
    bool IsValid() const;

    const CKRString& GetFileName() const { return m_strFileName; }
    const CKRString& GetFileDirectory() const { return m_strFileDirectory; }

    // How the document reached expat so far: the calls, and the bytes expat read in them,
    // counting again each time the unfinished token it held from the call before.
    std::size_t GetExpatCalls() const { return m_nExpatCalls; }
    std::uint64_t GetExpatBytesRead() const { return m_uExpatBytesRead; }

protected:
    // The most bytes a document may hand the parser, however they are fed (0: no bound). A
    // piece that takes the document past it fails the document before a byte of it is parsed.
    void SetMaxDocumentBytes(std::uint64_t uMaxBytes) { m_uMaxDocumentBytes = uMaxBytes; }
    // Logs that the document passed the bound; readers name their kind of document.
    virtual void LogDocumentTooLarge(std::uint64_t uMaxBytes) const;

private:
    bool CountDocumentBytes(std::uint64_t uBytes);
    bool PushElement(const CKRString& rStrName, const XMLAttributeMap& mapAttributes);
    bool PopElement(const CKRString& rStrName);
    std::uint64_t GetBytesHeldByExpat();
    bool IsWorthHandingOver();
    bool HandOverGathered(bool bFinished);
    void LogParseError();
    void DeliverCharData(const CKRString& rStrCharData);
    void StopParser();

    static void XMLCALL OnStartElement(void* pUserData, const XML_Char* szName, const XML_Char** aszAttributes);
    static void XMLCALL OnEndElement(void* pUserData, const XML_Char* szName);
    static void XMLCALL OnCharacterData(void* pUserData, const XML_Char* pText, int nLen);
    static void XMLCALL OnEntityDeclaration(void* pUserData, const XML_Char* szEntityName, int nIsParameterEntity,
                                            const XML_Char* pValue, int nValueLength, const XML_Char* szBase,
                                            const XML_Char* szSystemId, const XML_Char* szPublicId,
                                            const XML_Char* szNotationName);

    XML_Parser m_pExpatParser = nullptr;
    bool m_bIsParsing = false;
    bool m_bHasParsed = false;
    // Set once a handler stopped expat; expat may still deliver a few events after the stop.
    bool m_bStopped = false;
    CKRString m_strFileDirectory;
    CKRString m_strFileName;
    std::shared_ptr<CXMLElementParser> m_spCurEltParser;
    // The attributes of the element that starts; filled again for each element.
    XMLAttributeMap m_mapAttributes;
    std::uint64_t m_uMaxDocumentBytes = 0;
    std::uint64_t m_uDocumentBytes = 0;
    // Pieces not yet handed to expat; past m_nGathered lies the space last offered to fill.
    // Nothing is zero-filled, and a large block grows without being copied.
    struct CFree
    {
        void operator()(char* p) const;
    };
    std::unique_ptr<char, CFree> m_pGathered;
    std::size_t m_nGatherCapacity = 0;
    std::size_t m_nGathered = 0;
    std::size_t m_nOffered = 0;
    // Whether a '>' came since the last hand-over while expat held a long token.
    bool m_bTokenEndMayHaveCome = false;
    std::uint64_t m_uHandedBytes = 0;
    std::size_t m_nExpatCalls = 0;
    std::uint64_t m_uExpatBytesRead = 0;
};
