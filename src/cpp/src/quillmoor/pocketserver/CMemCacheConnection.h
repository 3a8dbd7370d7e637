#pragma once
// Stores values on a memcached server with the text protocol's "set", over one plain TCP
// connection through OpenSSL's connect BIO. Connects at construction and again on the next
// set after any send or receive failure. Each call waits within a time limit; owned and used
// by one thread.

#include "krcommon/CKRString.h"
#include "krcommon/platform/Disk.h"

#include <chrono>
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

    // The caller (the pocket server's listen thread, which also takes the controller's
    // commands) waits no longer than this for one set, its connect included: a server that
    // stops answering fails the set and loses the connection.
    static constexpr std::chrono::seconds SET_TIME_LIMIT {3};
    // A connect on its own (the constructor's) is given this long.
    static constexpr std::chrono::seconds CONNECT_TIME_LIMIT {10};
    // The longest reply line taken: memcached answers a set with a word or an error line of a
    // few hundred bytes at most. A longer line fails the set and drops the connection.
    static constexpr std::size_t MAX_REPLY_LINE_BYTES = 1024;

private:
    using TimePoint = IDisk::Clock::time_point;

    bool ConnectBefore(TimePoint timeDeadline);
    bool SendData(const void* pvData, std::size_t byteCount, TimePoint timeDeadline);
    // In: room in the buffer; out: bytes read (0 when the read is to be retried).
    bool RecvData(void* pvData, std::size_t* pByteCount, TimePoint timeDeadline);
    bool SendLine(const CKRString& rStrLine, TimePoint timeDeadline);
    // One line without its CR LF; a CR not followed by LF stays, a NUL is dropped.
    bool RecvLine(CKRString* pStrLine, TimePoint timeDeadline);
    // Wait until the socket can be written (read), at most until the deadline.
    bool IsReadyToSend(TimePoint timeDeadline);
    bool IsReadyToRecv(TimePoint timeDeadline);
    // poll(2) of one socket until the deadline: above 0 when ready (or failed), 0 past the
    // deadline, below 0 when the wait itself failed.
    static int WaitForSocket(int nFd, short nEvents, TimePoint timeDeadline);
    static bool IsReadyToRetry(BIO* pBIO);

    CKRString m_strAddress;
    BIO* m_pBIO = nullptr;
};
