#pragma once
// Stores values on a memcached server with the text protocol's "set", over one plain TCP
// connection through OpenSSL's connect BIO. Connects at construction and again on the next
// set after any send or receive failure. Blocking; owned and used by one thread.

#include "krcommon/CKRString.h"

#include <cstddef>

typedef struct bio_st BIO;

class CMemCacheConnection
{
public:
    // Connects to "host:port"; a failure is only reported and leaves the object disconnected.
    explicit CMemCacheConnection(const CKRString& rStrAddress);
    ~CMemCacheConnection();
    CMemCacheConnection(const CMemCacheConnection&) = delete;
    CMemCacheConnection& operator=(const CMemCacheConnection&) = delete;

    bool Connect();
    // Always true.
    bool Disconnect();
    bool IsConnected() const { return m_pBIO != nullptr; }
    const CKRString& GetAddress() const { return m_strAddress; }

    // True only when the server answered "STORED". A key the protocol cannot carry (empty,
    // over 250 bytes, a blank, a control byte or DEL) is refused before anything is sent.
    bool MemCacheSet(const CKRString& rStrKey, int nExpTime, const CKRString& rStrData);

    // The longest key memcached takes.
    static constexpr std::size_t MAX_KEY_BYTES = 250;
    static bool IsKeySafe(const CKRString& rStrKey);

private:
    bool SendData(const void* pvData, std::size_t byteCount);
    // In: room in the buffer; out: bytes read (0 when the read is to be retried).
    bool RecvData(void* pvData, std::size_t* pByteCount);
    bool SendLine(const CKRString& rStrLine);
    // One line without its CR LF; a CR not followed by LF stays, a NUL is dropped.
    bool RecvLine(CKRString* pStrLine);
    static bool IsReadyToSend(BIO* pBIO);
    static bool IsReadyToRecv(BIO* pBIO);
    static bool IsReadyToRetry(BIO* pBIO);

    CKRString m_strAddress;
    BIO* m_pBIO = nullptr;
};
