#include "quillmoor/pocketserver/CMemCacheConnection.h"

#include "krcommon/PeerTextForLog.h"
#include "krcommon/platform/SignalsHeld.h"
#include "krcommon/platform/TimeLeft.h"
#include "quillmoor/QuillmoorLog.h"

#include <openssl/bio.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <climits>

namespace {

// A write to a server that has gone away must fail, not end the process with SIGPIPE: the
// signal is held back on this thread for the write, and one the write raised is taken.
class CSigPipeHold
{
public:
    CSigPipeHold() : m_held(PipeSignal())
    {
        sigset_t setPending;
        sigpending(&setPending);
        m_bWasPending = sigismember(&setPending, SIGPIPE) == 1;
    }
    // Before the mask is restored (m_held), so the write's signal is never taken.
    ~CSigPipeHold()
    {
        sigset_t setPending;
        sigpending(&setPending);
        if (!m_bWasPending && sigismember(&setPending, SIGPIPE) == 1)
        {
            const sigset_t setPipe = PipeSignal();
            const timespec objNoWait {0, 0};
            sigtimedwait(&setPipe, nullptr, &objNoWait);
        }
    }
    CSigPipeHold(const CSigPipeHold&) = delete;
    CSigPipeHold& operator=(const CSigPipeHold&) = delete;

private:
    static sigset_t PipeSignal()
    {
        sigset_t setPipe;
        sigemptyset(&setPipe);
        sigaddset(&setPipe, SIGPIPE);
        return setPipe;
    }

    const CSignalsHeld m_held;
    bool m_bWasPending = false;
};

} // namespace

CMemCacheConnection::CMemCacheConnection(const CKRString& rStrAddress) : m_strAddress(rStrAddress)
{
    static_cast<void>(KR_CALL_FAILED(Connect()));
}

CMemCacheConnection::~CMemCacheConnection()
{
    Disconnect();
}

bool CMemCacheConnection::Connect()
{
    return ConnectBefore(GetDisk().Now() + CONNECT_TIME_LIMIT);
}

bool CMemCacheConnection::ConnectBefore(TimePoint timeDeadline)
{
    Disconnect();
    BIO* pBIO = BIO_new_connect(m_strAddress.c_str());
    if (KR_CREATION_FAILED(pBIO))
        return false;
    // Without blocking, so that no wait on the server lasts past its deadline.
    BIO_set_nbio(pBIO, 1);
    long nConnect = BIO_do_connect(pBIO);
    bool bPending = nConnect <= 0 && BIO_should_retry(pBIO);
    if (nConnect <= 0 && !bPending)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to establish connection to %s", m_strAddress.c_str());
        BIO_free_all(pBIO);
        return false;
    }
    int nFd = static_cast<int>(BIO_get_fd(pBIO, nullptr));
    if (nFd <= 0)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to get FD");
        BIO_free_all(pBIO);
        return false;
    }
    // The connect step runs again once the socket is writable: it completes the connection, or
    // reports its error, or (for a name with several addresses) tries the next address.
    while (bPending)
    {
        const int nReady = WaitForSocket(nFd, POLLOUT, timeDeadline);
        if (nReady == 0)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Timed out connecting to %s", m_strAddress.c_str());
            BIO_free_all(pBIO);
            return false;
        }
        // A failed wait counts as a failed connect.
        nConnect = nReady < 0 ? 0 : BIO_do_connect(pBIO);
        bPending = nConnect <= 0 && nReady > 0 && BIO_should_retry(pBIO);
        if (nConnect <= 0 && !bPending)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to establish connection to %s", m_strAddress.c_str());
            BIO_free_all(pBIO);
            return false;
        }
        nFd = static_cast<int>(BIO_get_fd(pBIO, nullptr));
    }
    // A set goes out in four writes (command, its line end, data, line end): without this
    // the small ones wait for the server's acknowledgement.
    BIO_set_tcp_ndelay(nFd, 1);
    KR_LOG(QUILLMOOR, LVL_INFO, "Successfully connected to %s", m_strAddress.c_str());
    m_pBIO = pBIO;
    return true;
}

bool CMemCacheConnection::Disconnect()
{
    if (m_pBIO != nullptr)
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Disconnecting...");
        BIO_free_all(m_pBIO);
        m_pBIO = nullptr;
    }
    return true;
}

bool CMemCacheConnection::IsKeySafe(const CKRString& rStrKey)
{
    if (rStrKey.empty() || rStrKey.size() > MAX_KEY_BYTES)
        return false;
    return std::none_of(rStrKey.begin(), rStrKey.end(),
                        [](char ch)
                        {
                            const auto uch = static_cast<unsigned char>(ch);
                            return uch <= 0x20 || uch == 0x7F;
                        });
}

bool CMemCacheConnection::MemCacheSet(const CKRString& rStrKey, int nExpTime, const CKRString& rStrData)
{
    // A blank or a line end in the key would end the command early and start another.
    if (!IsKeySafe(rStrKey))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to set key %s at %s.", PeerTextForLog(rStrKey.View()).c_str(),
               m_strAddress.c_str());
        return false;
    }
    // One deadline for the whole exchange, a connect first included.
    const TimePoint timeDeadline = GetDisk().Now() + SET_TIME_LIMIT;
    bool bSent = m_pBIO != nullptr || !KR_CALL_FAILED_NAMED(ConnectBefore(timeDeadline), "Connect()");
    if (bSent)
    {
        const CKRString strCommand =
            CKRString::FormatString("set %s 0 %d %zu", rStrKey.c_str(), nExpTime, rStrData.size());
        bSent = !KR_CALL_FAILED_NAMED(SendLine(strCommand, timeDeadline), "SendLine(strCommand)") &&
                !KR_CALL_FAILED_NAMED(SendLine(rStrData, timeDeadline), "SendLine(rStrData)");
    }
    CKRString strReply;
    if (bSent && !KR_CALL_FAILED_NAMED(RecvLine(&strReply, timeDeadline), "RecvLine(&strReply)"))
    {
        if (strReply == "STORED")
            return true;
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to set key %s at %s: '%s'", PeerTextForLog(rStrKey.View()).c_str(),
               m_strAddress.c_str(), PeerTextForLog(strReply.View()).c_str());
        return false;
    }
    Disconnect();
    KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to set key %s at %s.", PeerTextForLog(rStrKey.View()).c_str(),
           m_strAddress.c_str());
    return false;
}

bool CMemCacheConnection::SendLine(const CKRString& rStrLine, TimePoint timeDeadline)
{
    if (!SendData(rStrLine.data(), rStrLine.size(), timeDeadline))
        return false;
    return SendData("\r\n", 2, timeDeadline);
}

bool CMemCacheConnection::SendData(const void* pvData, std::size_t byteCount, TimePoint timeDeadline)
{
    if (KR_IS_NULL(m_pBIO) || KR_HANDED_IN_NULL(pvData) || KR_IS_FALSE(byteCount > 0))
        return false;
    const char* pBytes = static_cast<const char*>(pvData);
    std::size_t nSent = 0;
    while (nSent < byteCount)
    {
        const int nChunk = static_cast<int>(std::min<std::size_t>(byteCount - nSent, INT_MAX));
        int nWritten = 0;
        {
            const CSigPipeHold objHold;
            nWritten = BIO_write(m_pBIO, pBytes + nSent, nChunk);
        }
        if (nWritten > 0)
        {
            nSent += static_cast<std::size_t>(nWritten);
            continue;
        }
        if (!IsReadyToRetry(m_pBIO))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Socket error when sending data to %s", m_strAddress.c_str());
            Disconnect();
            return false;
        }
        // The socket's buffer is full: wait for the server to take some.
        if (!IsReadyToSend(timeDeadline))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Not ready to send data to %s", m_strAddress.c_str());
            Disconnect();
            return false;
        }
    }
    return true;
}

bool CMemCacheConnection::RecvData(void* pvData, std::size_t* pByteCount, TimePoint timeDeadline)
{
    if (KR_IS_NULL(m_pBIO) || KR_HANDED_IN_NULL(pvData) || KR_HANDED_IN_NULL(pByteCount) ||
        KR_IS_FALSE(*pByteCount > 0))
        return false;
    const int nRoom = static_cast<int>(std::min<std::size_t>(*pByteCount, INT_MAX));
    const int nRead = BIO_read(m_pBIO, pvData, nRoom);
    if (nRead > 0)
    {
        *pByteCount = static_cast<std::size_t>(nRead);
        return true;
    }
    if (BIO_should_retry(m_pBIO))
    {
        // Nothing has come yet: wait for it, then the caller reads again.
        if (!IsReadyToRecv(timeDeadline))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Socket is not ready to receive from %s", m_strAddress.c_str());
            Disconnect();
            return false;
        }
        *pByteCount = 0;
        return true;
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Socket error when receiving data from %s", m_strAddress.c_str());
    Disconnect();
    return false;
}

bool CMemCacheConnection::RecvLine(CKRString* pStrLine, TimePoint timeDeadline)
{
    if (KR_HANDED_IN_NULL(pStrLine))
        return false;
    pStrLine->clear();
    char chPrevious = '\0';
    for (;;)
    {
        char ch = '\0';
        std::size_t nCount = 1;
        if (!RecvData(&ch, &nCount, timeDeadline))
            return false;
        if (nCount == 0)
            continue;
        if (chPrevious == '\r' && ch == '\n')
            return true;
        if (chPrevious != '\0')
        {
            // A server that never ends its line would otherwise grow it for as long as it sends.
            if (pStrLine->size() >= MAX_REPLY_LINE_BYTES)
            {
                KR_LOG(QUILLMOOR, LVL_ERROR, "The reply from %s is longer than %zu bytes", m_strAddress.c_str(),
                       MAX_REPLY_LINE_BYTES);
                Disconnect();
                return false;
            }
            *pStrLine += chPrevious;
        }
        chPrevious = ch;
    }
}

bool CMemCacheConnection::IsReadyToSend(TimePoint timeDeadline)
{
    if (KR_HANDED_IN_NULL(m_pBIO))
        return false;
    const int nReady = WaitForSocket(static_cast<int>(BIO_get_fd(m_pBIO, nullptr)), POLLOUT, timeDeadline);
    if (nReady == 0)
        KR_LOG(QUILLMOOR, LVL_ERROR, "Timed out sending to %s", m_strAddress.c_str());
    return nReady > 0;
}

bool CMemCacheConnection::IsReadyToRecv(TimePoint timeDeadline)
{
    if (KR_HANDED_IN_NULL(m_pBIO))
        return false;
    const int nReady = WaitForSocket(static_cast<int>(BIO_get_fd(m_pBIO, nullptr)), POLLIN, timeDeadline);
    if (nReady == 0)
        KR_LOG(QUILLMOOR, LVL_ERROR, "Timed out waiting for the reply from %s", m_strAddress.c_str());
    return nReady > 0;
}

int CMemCacheConnection::WaitForSocket(int nFd, short nEvents, TimePoint timeDeadline)
{
    pollfd objPoll {nFd, nEvents, 0};
    // An error on the socket counts as ready: the next call on it reports the error.
    return PollUntil(timeDeadline, [&](int nWaitMs) { return ::poll(&objPoll, 1, nWaitMs); });
}

bool CMemCacheConnection::IsReadyToRetry(BIO* pBIO)
{
    if (pBIO == nullptr)
        return false;
    if (BIO_should_retry(pBIO))
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "Operation failed");
    return false;
}
