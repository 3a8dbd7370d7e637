#pragma once
// Receivers of an HTTP response body: a buffer, the error log of an answer of 300 or more, an
// incremental XML parser, or a file with a progress counter. A false ReceiveData aborts the
// transfer.

#include "krcommon/CKRString.h"
#include "krcommon/CMemMapFile_Posix.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class CGrowingFile;
class CHttpConnection;
class CTobbleParser;

class CHttpResponseHandler
{
public:
    virtual ~CHttpResponseHandler() = default;
    virtual bool ReceiveData(CHttpConnection* pConnection, const void* pvData, std::size_t size) = 0;

    // Remote input is bounded: a body past this many bytes is refused (0: no bound).
    void SetMaxBytes(std::uint64_t uMaxBytes) { m_uMaxBytes = uMaxBytes; }

protected:
    // Counts the piece against the bound; false (logged) once the body passes it.
    bool CountBytes(std::size_t size);

private:
    std::uint64_t m_uMaxBytes = 0;
    std::uint64_t m_uReceived = 0;
};

class CHttpResponseHandler_Buffer : public CHttpResponseHandler
{
public:
    bool ReceiveData(CHttpConnection* pConnection, const void* pvData, std::size_t size) override;
    // The bytes received so far, as text.
    bool GetResponse(CKRString& rStrResponse);

protected:
    std::vector<char> m_vecBuffer;
    std::size_t m_nUsed = 0;
};

class CHttpResponseHandler_Error : public CHttpResponseHandler_Buffer
{
public:
    void AddHeader(const CKRString& strHeader) { m_vecHeaders.push_back(strHeader); }
    // The status, URL, headers and body, as log lines.
    void LogResponse(int nStatus, const CKRString& rStrURL);

private:
    std::vector<CKRString> m_vecHeaders;
};

class CHttpResponseHandler_XML : public CHttpResponseHandler
{
public:
    explicit CHttpResponseHandler_XML(CTobbleParser* pParser) : m_pParser(pParser) {}
    bool ReceiveData(CHttpConnection* pConnection, const void* pvData, std::size_t size) override;

private:
    CTobbleParser* m_pParser;
};

class CHttpResponseHandler_File : public CHttpResponseHandler
{
public:
    // Opens (truncating) the file at once, through the disk seam, so a full disk shows at the
    // write that meets it; pProgress may be null. Only a regular file is opened, without
    // waiting: a FIFO or a device in its place leaves the handler closed. pGrowing, when given,
    // hears of every byte that reached the file.
    CHttpResponseHandler_File(const CKRString& strFilename, std::atomic<std::uint64_t>* pProgress,
                              CGrowingFile* pGrowing = nullptr);
    bool ReceiveData(CHttpConnection* pConnection, const void* pvData, std::size_t size) override;
    bool IsOpen() const { return m_file.IsOpen(); }

private:
    CFileDescriptor m_file;
    std::uint64_t m_uWritten = 0;
    std::atomic<std::uint64_t>* m_pProgress;
    CGrowingFile* m_pGrowing;
};
