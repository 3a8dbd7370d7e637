/*
 * Implements the string-backed producer and consumer: the producer hands out bytes by copy or by
 * lock and unlock, advancing its offset only by what was taken, and the consumer appends what it
 * is given.
 */
#include "support/StringStreams.h"

#include <algorithm>
#include <cstring>

bool StringProducer::ProduceData(void* pvData, std::uint32_t* pByteCount)
{
    if (m_bLocked)
        return false;
    const std::size_t nCount = std::min<std::size_t>(*pByteCount, m_strData.size() - m_nOffset);
    std::memcpy(pvData, m_strData.data() + m_nOffset, nCount);
    m_nOffset += nCount;
    *pByteCount = static_cast<std::uint32_t>(nCount);
    return true;
}

const void* StringProducer::LockProducerBuffer(std::uint32_t* pByteCount)
{
    if (m_bLocked || m_bRefuseLock || *pByteCount == 0)
        return nullptr;
    // The piece is the smallest of the request, m_uiMaxPiece and what is left: 10 bytes at offset
    // 4 with a piece of 3 and a request of 8 lock 3.
    m_uiLocked = static_cast<std::uint32_t>(
        std::min<std::size_t>({*pByteCount, m_uiMaxPiece, m_strData.size() - m_nOffset}));
    *pByteCount = m_uiLocked;
    m_bLocked = true;
    return m_strData.data() + m_nOffset;
}

bool StringProducer::UnlockProducerBuffer(std::uint32_t bytesProduced)
{
    if (!m_bLocked || bytesProduced > m_uiLocked)
        return false;
    m_nOffset += bytesProduced;
    m_bLocked = false;
    return true;
}

bool StringConsumer::ConsumeData(const void* pvData, std::uint32_t byteCount)
{
    if (m_bRefuse || IsConsumerBufferLocked())
        return false;
    m_strData.append(static_cast<const char*>(pvData), byteCount);
    return true;
}
