/*
 * Wraps one CMemMapFile, always opened in marked-write mode, with two cursors: reads start at 0
 * and writes start at the file's size at open. The copying calls move bytes either through the
 * window or straight through ReadAt and WriteAt. The lock calls instead hand out a pointer into
 * the window, and the matching unlock advances the cursor. Only one buffer can be locked at a
 * time, and no copy runs while one is. Close writes the window back and trims the file to the
 * write cursor.
 */
#include "krcommon/CMemMapFileStream.h"

#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace
{
// A resize can fail for a moment while another process holds the file; Close tries this often.
constexpr int RESIZE_ATTEMPTS = 4;
// Four attempts with 100 ms between them wait at most 300 ms in all.
constexpr std::chrono::milliseconds RESIZE_PAUSE(100);
} // namespace

CMemMapFileStream::CMemMapFileStream(const CKRString& rStrFilename, std::uint32_t uiFlags)
{
    if (!rStrFilename.empty())
        KR_CALL_FAILED(Open(rStrFilename, uiFlags));
}

CMemMapFileStream::~CMemMapFileStream()
{
    KR_CALL_FAILED(Close());
}

void CMemMapFileStream::Reset()
{
    m_uiProducerOffset = 0;
    m_uiConsumerOffset = 0;
    m_sizeProducerBuffer = 0;
    m_sizeConsumerBuffer = 0;
    m_bProducerBufferLocked = false;
    m_bConsumerBufferLocked = false;
}

bool CMemMapFileStream::Open(const CKRString& rStrFilename, std::uint32_t uiFlags)
{
    // A failed close keeps the old file and refuses the new one.
    if (m_pFile && KR_CALL_FAILED(Close()))
        return false;

    // The stream knows what it writes: only that is written back, and windows it writes are not read in.
    std::unique_ptr<CMemMapFile> spFile(
        new (std::nothrow) CMemMapFile(rStrFilename, uiFlags | CMemMapFile::FLAG_MARKED_WRITES));
    if (KR_CREATION_FAILED(spFile.get()))
        return false;
    // A failed open leaves the new object closed, and it is discarded here.
    if (KR_IS_FALSE(spFile->IsOpen()))
        return false;

    m_pFile = std::move(spFile);
    Reset();
    // Writing appends, because the write cursor starts at the size found at open.
    m_uiConsumerOffset = m_pFile->GetFileSize();
    return true;
}

bool CMemMapFileStream::Close()
{
    if (m_pFile)
    {
        // The window is written back first so that the write-back lands before the file is cut.
        if (KR_CALL_FAILED(m_pFile->DestroyMap()))
            return false;
        // Growing windows overshoot. Writing 10 bytes to an empty file makes a 1 MiB window, so
        // the file is 1 MiB long until it is cut back to 10 bytes here.
        if (m_pFile->IsWritable() && m_pFile->GetFileSize() != m_uiConsumerOffset)
        {
            for (int nAttempt = 1;; ++nAttempt)
            {
                if (!KR_CALL_FAILED(m_pFile->ResizeFile(m_uiConsumerOffset)))
                    break;
                // After the fourth failure Close gives up, and the stream stays open.
                if (nAttempt == RESIZE_ATTEMPTS)
                    return false;
                std::this_thread::sleep_for(RESIZE_PAUSE);
            }
        }
        // The stream resets whether or not closing succeeded.
        const bool bClosed = m_pFile->Close();
        m_pFile.reset();
        Reset();
        return bClosed;
    }
    Reset();
    return true;
}

std::uint64_t CMemMapFileStream::GetFileSize() const
{
    if (KR_IS_NULL(m_pFile))
        return 0;
    return m_pFile->GetFileSize();
}

bool CMemMapFileStream::HasMoreData()
{
    // The read cursor is compared with the current size, which writes through the stream can grow.
    return m_pFile && m_uiProducerOffset < m_pFile->GetFileSize();
}

bool CMemMapFileStream::ProduceData(void* pvData, std::uint32_t* pByteCount)
{
    if (KR_HANDED_IN_NULL(pByteCount))
        return false;
    // Asking for nothing succeeds even with no file open.
    if (*pByteCount == 0)
        return true;
    if (KR_IS_NULL(m_pFile) || KR_HANDED_IN_NULL(pvData) || KR_IS_FALSE(!IsAnyBufferLocked()))
        return false;

    const std::uint64_t uiBytesLeft =
        m_pFile->GetFileSize() > m_uiProducerOffset ? m_pFile->GetFileSize() - m_uiProducerOffset : 0;
    // For example, at 2.5 MiB into a 3 MiB file, asking for 1 MiB gives a count of 0.5 MiB and a
    // window size of 0.5 MiB. The count then reaches a window's size, so the bytes are read
    // straight from the file unless they are already mapped.
    const std::uint32_t uiCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(*pByteCount, uiBytesLeft));
    const std::uint32_t newMapSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(uiBytesLeft, DEFAULT_MEMMAP_SIZE));
    auto* pDest = static_cast<std::uint8_t*>(pvData);

    if (uiCount == 0)
    {
        // At the end of the file.
    }
    else if (uiCount >= newMapSize && !m_pFile->IsRangeInCurMap(m_uiProducerOffset, uiCount))
    {
        // A window or more: straight from the file into the caller's buffer.
        if (KR_CALL_FAILED(m_pFile->ReadAt(m_uiProducerOffset, pDest, uiCount)))
            return false;
        m_uiProducerOffset += uiCount;
    }
    else
    {
        // A new window is made when the range is not strictly inside the current one. It is also
        // made when the current window came from writing and is unfilled, since only its marked
        // bytes hold data.
        if ((!m_pFile->IsRangeInCurMap(m_uiProducerOffset, uiCount) || !m_pFile->IsMapFilled())
            && KR_CALL_FAILED(m_pFile->CreateMap(m_uiProducerOffset, newMapSize)))
            return false;
        const void* pvInputData = m_pFile->GetDataAtFileOffset(m_uiProducerOffset);
        if (KR_IS_NULL(pvInputData))
            return false;
        std::memcpy(pDest, pvInputData, uiCount);
        m_uiProducerOffset += uiCount;
    }

    *pByteCount = uiCount;
    return true;
}

const void* CMemMapFileStream::LockProducerBuffer(std::uint32_t* pByteCount)
{
    if (KR_HANDED_IN_NULL(pByteCount) || KR_IS_NULL(m_pFile))
        return nullptr;
    const std::uint32_t byteCount = *pByteCount;
    if (KR_IS_FALSE(byteCount > 0) || KR_IS_FALSE(!IsAnyBufferLocked()))
        return nullptr;

    if (!m_pFile->IsRangeInCurMap(m_uiProducerOffset, byteCount) || !m_pFile->IsMapFilled())
    {
        // Offer a whole window, which may be more than asked.
        const std::uint64_t uiBytesLeft =
            m_pFile->GetFileSize() > m_uiProducerOffset ? m_pFile->GetFileSize() - m_uiProducerOffset : 0;
        // The window is at least 1 MiB or the asked count, cut to what is left. Asking for 16
        // bytes at 0 of a 200-byte file offers 200 bytes; with nothing left, the size is 0 and
        // CreateMap refuses it.
        const std::uint32_t newMapSize = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::max(byteCount, DEFAULT_MEMMAP_SIZE), uiBytesLeft));
        if (KR_CALL_FAILED(m_pFile->CreateMap(m_uiProducerOffset, newMapSize)))
            return nullptr;
        *pByteCount = newMapSize;
    }
    const void* pvProducerBuffer = m_pFile->GetDataAtFileOffset(m_uiProducerOffset);
    if (KR_IS_NULL(pvProducerBuffer))
        return nullptr;

    // This size bounds the count that UnlockProducerBuffer accepts.
    m_sizeProducerBuffer = *pByteCount;
    m_bProducerBufferLocked = true;
    return pvProducerBuffer;
}

bool CMemMapFileStream::UnlockProducerBuffer(std::uint32_t bytesProduced)
{
    // Reporting more bytes than were locked fails and leaves the buffer locked.
    if (KR_IS_FALSE(bytesProduced <= m_sizeProducerBuffer))
        return false;
    m_uiProducerOffset += bytesProduced;
    m_sizeProducerBuffer = 0;
    m_bProducerBufferLocked = false;
    return true;
}

bool CMemMapFileStream::ConsumeData(const void* pvData, std::uint32_t byteCount)
{
    // Writing nothing succeeds even with no file open.
    if (byteCount == 0)
        return true;
    if (KR_IS_NULL(m_pFile) || KR_IS_FALSE(m_pFile->IsWritable()) || KR_HANDED_IN_NULL(pvData)
        || KR_IS_FALSE(!IsAnyBufferLocked()))
        return false;

    const auto* pSource = static_cast<const std::uint8_t*>(pvData);
    // Writes under 1 MiB, or any write that fits the current window, go through a window made at
    // the cursor with growth allowed. Larger writes go straight to the file.
    if (byteCount < DEFAULT_MEMMAP_SIZE || m_pFile->IsRangeInCurMap(m_uiConsumerOffset, byteCount))
    {
        if (!m_pFile->IsRangeInCurMap(m_uiConsumerOffset, byteCount)
            && KR_CALL_FAILED(m_pFile->CreateMap(m_uiConsumerOffset, DEFAULT_MEMMAP_SIZE, true)))
            return false;
        void* pvOutputData = m_pFile->GetDataAtFileOffset(m_uiConsumerOffset);
        if (KR_IS_NULL(pvOutputData))
            return false;
        std::memcpy(pvOutputData, pSource, byteCount);
        // Marking these bytes makes the write-back include them.
        if (KR_CALL_FAILED(m_pFile->MarkWritten(m_uiConsumerOffset, byteCount)))
            return false;
        m_uiConsumerOffset += byteCount;
        return true;
    }

    // A window or more: straight from the caller's buffer into the file, which grows.
    if (KR_CALL_FAILED(m_pFile->WriteAt(m_uiConsumerOffset, pSource, byteCount)))
        return false;
    m_uiConsumerOffset += byteCount;
    return true;
}

void* CMemMapFileStream::LockConsumerBuffer(std::uint32_t byteCount)
{
    if (KR_IS_NULL(m_pFile) || KR_IS_FALSE(m_pFile->IsWritable()) || KR_IS_FALSE(byteCount > 0)
        || KR_IS_FALSE(!IsAnyBufferLocked()))
        return nullptr;

    // The window covers at least the asked bytes and grows the file as needed.
    if (!m_pFile->IsRangeInCurMap(m_uiConsumerOffset, byteCount)
        && KR_CALL_FAILED(m_pFile->CreateMap(m_uiConsumerOffset, std::max(byteCount, DEFAULT_MEMMAP_SIZE), true)))
        return nullptr;
    void* pvConsumerBuffer = m_pFile->GetDataAtFileOffset(m_uiConsumerOffset);
    if (KR_IS_NULL(pvConsumerBuffer))
        return nullptr;

    m_sizeConsumerBuffer = byteCount;
    m_bConsumerBufferLocked = true;
    return pvConsumerBuffer;
}

bool CMemMapFileStream::UnlockConsumerBuffer(std::uint32_t bytesConsumed)
{
    if (KR_IS_FALSE(bytesConsumed <= m_sizeConsumerBuffer))
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "bytesConsumed=%u m_sizeConsumerBuffer=%u", bytesConsumed, m_sizeConsumerBuffer);
        return false;
    }
    // Only the bytes reported are marked, starting at the cursor, so the marked bytes run on from
    // the earlier ones.
    if (m_pFile && KR_CALL_FAILED(m_pFile->MarkWritten(m_uiConsumerOffset, bytesConsumed)))
        return false;
    m_uiConsumerOffset += bytesConsumed;
    m_sizeConsumerBuffer = 0;
    m_bConsumerBufferLocked = false;
    return true;
}
