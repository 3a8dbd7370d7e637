/*
 * Hands out the bytes of a file that another thread is still writing, as a CDataProducer. Refill
 * is the only place that waits on the shared CGrowingFile; it then preads the next piece at the
 * offset just past the buffered bytes. ProduceData copies through Refill, while LockProducerBuffer
 * exposes the buffer itself until UnlockProducerBuffer moves the used count on. No refill happens
 * while a lock is held. m_bFailed makes any failure sticky.
 */
#include "krcommon/CGrowingFileStream.h"

#include "krcommon/CGrowingFile.h"
#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"
#include "krcommon/platform/RetryOnEintr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

CGrowingFileStream::CGrowingFileStream(std::shared_ptr<CGrowingFile> spFile) : m_spFile(std::move(spFile))
{
}

bool CGrowingFileStream::Open(const CKRString& rStrFilename)
{
    // Refused when no shared file was given or the file is already open.
    if (KR_IS_NULL(m_spFile) || KR_IS_FALSE(!m_file.IsOpen()))
        return false;
    if (!m_file.Open(rStrFilename.c_str(), O_RDONLY))
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Can't open %s for reading, error=%d", rStrFilename.c_str(), errno);
        return false;
    }
    m_vecBuffer.resize(BUFFER_SIZE);
    return true;
}

bool CGrowingFileStream::Refill()
{
    if (m_uiBufferUsed < m_uiBufferHeld)
        return true;
    if (m_bFailed || !m_file.IsOpen())
        return false;
    const std::uint64_t uOffset = m_uBufferStart + m_uiBufferHeld;
    std::uint64_t uWritten = 0;
    // uOffset is where the next unread byte lies. Example: a buffer at 1 MiB holding 1 MiB gives 2
    // MiB, and the reader sleeps until 2 MiB + 256 KiB are written, the file comes whole, or it is
    // gone.
    switch (m_spFile->WaitBeyond(uOffset, WAKE_BYTES, uWritten))
    {
    case CGrowingFile::WAIT_MORE:
        break;
    case CGrowingFile::WAIT_END:
        return false;
    case CGrowingFile::WAIT_GONE:
        m_bFailed = true;
        return false;
    }
    // WAIT_MORE means uWritten > uOffset, so this never underflows. Example: 2 MiB + 300 KiB
    // written gives 300 KiB, while 5 MiB written is capped at the 1 MiB buffer.
    const auto uiWanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(uWritten - uOffset, m_vecBuffer.size()));
    const ssize_t nRead = RetryOnEintr(
        [&] { return ::pread(m_file.Get(), m_vecBuffer.data(), uiWanted, static_cast<off_t>(uOffset)); });
    // The writer said the bytes are there, so fewer of them is a failure, not an end.
    if (nRead <= 0)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Can't read %u bytes at %llu, error=%d", uiWanted,
               static_cast<unsigned long long>(uOffset), nRead < 0 ? errno : 0);
        m_bFailed = true;
        return false;
    }
    // A read shorter than asked is kept as it is; the next Refill reads on from its end.
    m_uBufferStart = uOffset;
    m_uiBufferHeld = static_cast<std::uint32_t>(nRead);
    m_uiBufferUsed = 0;
    return true;
}

bool CGrowingFileStream::HasMoreData()
{
    // Refilling now would overwrite the bytes the caller has locked, so only the buffer answers.
    if (m_bLocked)
        return m_uiBufferUsed < m_uiBufferHeld;
    return Refill();
}

bool CGrowingFileStream::ProduceData(void* pvData, std::uint32_t* pByteCount)
{
    if (KR_HANDED_IN_NULL(pByteCount) || KR_IS_FALSE(!m_bLocked))
        return false;
    const std::uint32_t uiWanted = *pByteCount;
    std::uint32_t uiCopied = 0;
    while (uiCopied < uiWanted && Refill())
    {
        const std::uint32_t uiPiece = std::min(uiWanted - uiCopied, m_uiBufferHeld - m_uiBufferUsed);
        std::memcpy(static_cast<std::uint8_t*>(pvData) + uiCopied, m_vecBuffer.data() + m_uiBufferUsed, uiPiece);
        m_uiBufferUsed += uiPiece;
        uiCopied += uiPiece;
    }
    *pByteCount = uiCopied;
    // At the end of a whole file this is true with *pByteCount below the request; after a failure
    // it is false, though the copied bytes are still counted.
    return !m_bFailed;
}

const void* CGrowingFileStream::LockProducerBuffer(std::uint32_t* pByteCount)
{
    if (KR_HANDED_IN_NULL(pByteCount) || KR_IS_FALSE(!m_bLocked))
        return nullptr;
    if (!Refill())
    {
        *pByteCount = 0;
        if (m_bFailed)
            return nullptr;
        // The end of the file: a lock of no bytes, as a file stream gives at its end.
        m_bLocked = true;
        return m_vecBuffer.data();
    }
    *pByteCount = m_uiBufferHeld - m_uiBufferUsed;
    m_bLocked = true;
    return m_vecBuffer.data() + m_uiBufferUsed;
}

bool CGrowingFileStream::UnlockProducerBuffer(std::uint32_t bytesProduced)
{
    // Example: with 1 MiB held and 200 KiB used, at most 824 KiB may be given back as produced.
    if (KR_IS_FALSE(m_bLocked) || KR_IS_FALSE(bytesProduced <= m_uiBufferHeld - m_uiBufferUsed))
        return false;
    m_uiBufferUsed += bytesProduced;
    m_bLocked = false;
    return true;
}
