#include "quillmoor/pocketserver/CMemCacheConnection.h"

#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"

#include <openssl/bio.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <climits>

namespace {

// A pending connect is given this long to complete.
constexpr int CONNECT_WAIT_MS = 10 * 1000;

// A write to a server that has gone away must fail, not end the process with SIGPIPE: the
// signal is held back on this thread for the write, and one the write raised is taken.
class CSigPipeHold
{
public:
    CSigPipeHold()
    {
        sigemptyset(&m_setPipe);
        sigaddset(&m_setPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_setPipe, &m_setOld);
        sigset_t setPending;
        sigpending(&setPending);
        m_bWasPending = sigismember(&setPending, SIGPIPE) == 1;
    }
    ~CSigPipeHold()
    {
        sigset_t setPending;
        sigpending(&setPending);
        if (!m_bWasPending && sigismember(&setPending, SIGPIPE) == 1)
        {
            const timespec objNoWait {0, 0};
            sigtimedwait(&m_setPipe, nullptr, &objNoWait);
        }
        pthread_sigmask(SIG_SETMASK, &m_setOld, nullptr);
    }
    CSigPipeHold(const CSigPipeHold&) = delete;
    CSigPipeHold& operator=(const CSigPipeHold&) = delete;

private:
    sigset_t m_setPipe;
    sigset_t m_setOld;
    bool m_bWasPending = false;
};

} // namespace

CMemCacheConnection::CMemCacheConnection(const CKRString& rStrAddress) : m_strAddress(rStrAddress)
{
    if (KR_CALL_FAILED(Connect()))
    {
    }
}

CMemCacheConnection::~CMemCacheConnection()
{
    Disconnect();
}

bool CMemCacheConnection::Connect()
{
    Disconnect();
    BIO* pBIO = BIO_new_connect(m_strAddress.c_str());
    if (KR_CREATION_FAILED(pBIO))
        return false;
    const long nConnect = BIO_do_connect(pBIO);
    const bool bPending = nConnect <= 0 && BIO_should_retry(pBIO);
    if (nConnect <= 0 && !bPending)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to establish connection to %s", m_strAddress.c_str());
        BIO_free_all(pBIO);
        return false;
    }
    const int nFd = static_cast<int>(BIO_get_fd(pBIO, nullptr));
    if (nFd <= 0)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to get FD");
        BIO_free_all(pBIO);
        return false;
    }
    if (bPending)
    {
        pollfd objPoll {nFd, POLLOUT, 0};
        const int nReady = ::poll(&objPoll, 1, CONNECT_WAIT_MS);
        if (nReady == 0)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Timed out connecting to %s", m_strAddress.c_str());
            BIO_free_all(pBIO);
            return false;
        }
        // A failed wait counts as a failed connect.
        if (nReady < 0 || (objPoll.revents & (POLLERR | POLLHUP)) != 0)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to establish connection to %s", m_strAddress.c_str());
            BIO_free_all(pBIO);
            return false;
        }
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
    bool bSent = m_pBIO != nullptr || !KR_CALL_FAILED(Connect());
    if (bSent)
    {
        const CKRString strCommand =
            CKRString::FormatString("set %s 0 %d %zu", rStrKey.c_str(), nExpTime, rStrData.size());
        bSent = !KR_CALL_FAILED(SendLine(strCommand)) && !KR_CALL_FAILED(SendLine(rStrData));
    }
    CKRString strReply;
    if (bSent && !KR_CALL_FAILED(RecvLine(&strReply)))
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

bool CMemCacheConnection::SendLine(const CKRString& rStrLine)
{
    if (!SendData(rStrLine.data(), rStrLine.size()))
        return false;
    return SendData("\r\n", 2);
}

bool CMemCacheConnection::SendData(const void* pvData, std::size_t byteCount)
{
    if (KR_IS_NULL(m_pBIO) || KR_HANDED_IN_NULL(pvData) || KR_IS_FALSE(byteCount > 0))
        return false;
    const char* pBytes = static_cast<const char*>(pvData);
    std::size_t nSent = 0;
    while (nSent < byteCount)
    {
        if (!IsReadyToSend(m_pBIO))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Not ready to send data to %s", m_strAddress.c_str());
            Disconnect();
            return false;
        }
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
    }
    return true;
}

bool CMemCacheConnection::RecvData(void* pvData, std::size_t* pByteCount)
{
    if (KR_IS_NULL(m_pBIO) || KR_HANDED_IN_NULL(pvData) || KR_HANDED_IN_NULL(pByteCount) ||
        KR_IS_FALSE(*pByteCount > 0))
        return false;
    if (!IsReadyToRecv(m_pBIO))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Socket is not ready to receive from %s", m_strAddress.c_str());
        Disconnect();
        return false;
    }
    const int nRoom = static_cast<int>(std::min<std::size_t>(*pByteCount, INT_MAX));
    const int nRead = BIO_read(m_pBIO, pvData, nRoom);
    if (nRead > 0)
    {
        *pByteCount = static_cast<std::size_t>(nRead);
        return true;
    }
    if (BIO_should_retry(m_pBIO))
    {
        *pByteCount = 0;
        return true;
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Socket error when receiving data from %s", m_strAddress.c_str());
    Disconnect();
    return false;
}

bool CMemCacheConnection::RecvLine(CKRString* pStrLine)
{
    if (KR_HANDED_IN_NULL(pStrLine))
        return false;
    pStrLine->clear();
    char chPrevious = '\0';
    for (;;)
    {
        char ch = '\0';
        std::size_t nCount = 1;
        if (!RecvData(&ch, &nCount))
            return false;
        if (nCount == 0)
            continue;
        if (chPrevious == '\r' && ch == '\n')
            return true;
        if (chPrevious != '\0')
            *pStrLine += chPrevious;
        chPrevious = ch;
    }
}

bool CMemCacheConnection::IsReadyToSend(BIO* pBIO)
{
    return !KR_HANDED_IN_NULL(pBIO);
}

bool CMemCacheConnection::IsReadyToRecv(BIO* pBIO)
{
    return !KR_HANDED_IN_NULL(pBIO);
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
