/*
 * Plays one URL's stream to a plug-in's event sink as a fixed sequence: attached, stream created,
 * opened or failed to open, data pieces, completed, stream destroyed, detached. Each runStep call
 * sends one event. postNext re-posts the next step on the plug-in thread after every step that
 * returns true, so other work can run between events. The sink and thread are held weakly, and the
 * sequence stops without further events once either is gone or the stream is closed. ReadWholeFile
 * loads a file into memory for the script's source step.
 */
#include "pluginhost/internal/CHostStream.h"

#include "pluginhost/internal/HostLogSource.h"

#include "krsrc/pluginkit/CKitLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qph {

CHostStream::CHostStream(std::string strUrl, std::shared_ptr<const CStreamSource> spSource,
                         const std::shared_ptr<qpk::CEventSink>& spSink, bool bCache, bool bSeekable,
                         std::size_t nBufferSize)
    : m_strUrl(std::move(strUrl)), m_spSource(std::move(spSource)), m_wpSink(spSink), m_bCache(bCache),
      m_bSeekable(bSeekable), m_nBufferSize(nBufferSize)
{
}

// An announced length wins even when it differs from the data's size. An announced 0 is reported
// as 0, meaning unknown.
std::uint64_t CHostStream::getLength() const
{
    if (m_spSource->m_nAnnouncedLength)
        return *m_spSource->m_nAnnouncedLength;
    return m_spSource->m_strData.size();
}

std::size_t CHostStream::getPieceSize() const
{
    // The source's piece size is capped by a nonzero buffer size, and 0 means the whole data at
    // once. Piece 0 with buffer 4096 and 10000 bytes gives 4096. Piece 0 with buffer 0 gives
    // 10000, and empty data gives 1.
    std::size_t nPiece = m_spSource->m_nPieceSize;
    if (m_nBufferSize > 0 && (nPiece == 0 || nPiece > m_nBufferSize))
        nPiece = m_nBufferSize;
    return nPiece > 0 ? nPiece : std::max<std::size_t>(1, m_spSource->m_strData.size());
}

void CHostStream::start(const std::shared_ptr<CPluginThread>& spThread)
{
    postNext(spThread);
}

void CHostStream::postNext(const std::weak_ptr<CPluginThread>& wpThread)
{
    std::shared_ptr<CPluginThread> spThread = wpThread.lock();
    if (!spThread)
        return;
    auto spSelf = std::static_pointer_cast<CHostStream>(shared_from_this());
    // The task holds the thread only weakly, so queued steps never keep the thread alive. spSelf
    // keeps the stream alive until the task runs.
    spThread->post([spSelf, wpThread] {
        if (spSelf->runStep())
            spSelf->postNext(wpThread);
    });
}

bool CHostStream::runStep()
{
    // Checked before every event: a close or a dropped sink ends the sequence without the closing
    // events.
    if (m_bClosed.load() || m_wpSink.expired())
        return false;
    const std::string& strData = m_spSource->m_strData;
    switch (m_eStep)
    {
    case STEP_ATTACHED:
        send(qpk::EVENT_ATTACHED);
        m_eStep = STEP_CREATED;
        return true;
    case STEP_CREATED:
        send(qpk::EVENT_STREAM_CREATED);
        m_eStep = STEP_OPEN;
        return true;
    case STEP_OPEN:
        if (m_spSource->m_bFailOpen)
        {
            QPK_LOG_WARN(SZ_HOST_LOG_SOURCE, "The stream on " + m_strUrl + " failed to open");
            send(qpk::EVENT_STREAM_FAILED_TO_OPEN);
            // A failed open skips the data and completed events, but stream destroyed and detached
            // are still sent.
            m_eStep = STEP_DESTROYED;
            return true;
        }
        QPK_LOG_INFO(SZ_HOST_LOG_SOURCE, "The stream on " + m_strUrl + " opened, " + std::to_string(getLength()) + " bytes");
        send(qpk::EVENT_STREAM_OPENED);
        // Empty data goes straight to completed, so no zero-length data event is sent.
        m_eStep = strData.empty() ? STEP_COMPLETED : STEP_DATA;
        return true;
    case STEP_DATA:
    {
        // For 10 bytes in pieces of 4, the events carry position 0 length 4, position 4 length 4,
        // and position 8 length 2. After the third, m_nPosition reaches 10 and the step becomes
        // completed.
        const std::size_t nLength = std::min(getPieceSize(), strData.size() - m_nPosition);
        const std::size_t nPosition = m_nPosition;
        // Position and step advance before send hands control to the plug-in's handler.
        m_nPosition += nLength;
        if (m_nPosition >= strData.size())
            m_eStep = STEP_COMPLETED;
        send(qpk::EVENT_STREAM_DATA_ARRIVED, strData.data() + nPosition, nLength, nPosition);
        return true;
    }
    case STEP_COMPLETED:
        QPK_LOG_INFO(SZ_HOST_LOG_SOURCE, "The stream on " + m_strUrl + " completed");
        send(qpk::EVENT_STREAM_COMPLETED);
        m_eStep = STEP_DESTROYED;
        return true;
    case STEP_DESTROYED:
        send(qpk::EVENT_STREAM_DESTROYED);
        m_eStep = STEP_DETACHED;
        return true;
    case STEP_DETACHED:
        send(qpk::EVENT_DETACHED);
        m_eStep = STEP_DONE;
        // The last event: false stops postNext from posting again.
        return false;
    case STEP_DONE:
        break;
    }
    return false;
}

bool CHostStream::send(qpk::EEventType eType, const char* pData, std::size_t nLength, std::uint64_t nPosition)
{
    std::shared_ptr<qpk::CEventSink> spSink = m_wpSink.lock();
    if (!spSink)
        return false;
    qpk::CPluginEvent event;
    event.m_eType = eType;
    // The data pointer points into the shared source's string, which the stream keeps alive
    // through m_spSource.
    event.m_pData = pData;
    event.m_nLength = nLength;
    event.m_nPosition = nPosition;
    return spSink->handleEvent(event, *this);
}

// Checking for a regular file first gives one clear error for directories and missing paths.
// Binary mode keeps the bytes unchanged, and rStrData is assigned only on success.
bool ReadWholeFile(const std::string& strPath, std::string& rStrData, std::string& rStrError)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(strPath, error))
    {
        rStrError = "Cannot read '" + strPath + "': not a regular file";
        return false;
    }
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
    {
        rStrError = "Cannot open the file '" + strPath + "': " + std::strerror(errno);
        return false;
    }
    std::ostringstream stream;
    stream << file.rdbuf();
    if (file.bad())
    {
        rStrError = "Cannot read the file '" + strPath + "'";
        return false;
    }
    rStrData = stream.str();
    return true;
}

} // namespace qph
