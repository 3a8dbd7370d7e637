/*
 * Implements producer locks with a private array filled through the derived ProduceData. Bytes a
 * lock gave but its user did not take stay at m_pProducerBufferValidStart, counted by
 * m_producerBufferBytesRemaining. The next lock returns them first, and ProduceDataFromCurBuffer
 * hands them to plain reads. m_bFillingProducerBuffer, set by CFillingGuard, tells
 * ProduceDataFromCurBuffer that a lock is refilling behind those bytes.
 */
#include "krcommon/CDataProducerWithSimpleBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Marks the base filling its own array, for the length of a scope.
class CFillingGuard
{
public:
    explicit CFillingGuard(bool& rbFilling) : m_rbFilling(rbFilling) { m_rbFilling = true; }
    ~CFillingGuard() { m_rbFilling = false; }
    CFillingGuard(const CFillingGuard&) = delete;
    CFillingGuard& operator=(const CFillingGuard&) = delete;

private:
    bool& m_rbFilling;
};
} // namespace

const void* CDataProducerWithSimpleBuffer::LockProducerBuffer(std::uint32_t* pByteCount)
{
    if (KR_HANDED_IN_NULL(pByteCount))
        return nullptr;
    if (KR_IS_FALSE(!IsProducerBufferLocked()))
        return nullptr;
    std::uint32_t byteCount = *pByteCount;
    if (KR_IS_FALSE(byteCount > 0))
        return nullptr;

    // The left-over bytes are returned as they are, and *pByteCount keeps the wanted count.
    if (m_producerBufferBytesRemaining >= byteCount)
    {
        // Enough left over from an earlier lock.
    }
    else if (m_producerBufferBytesRemaining > 0)
    {
        // Keep the left-over bytes in front and produce the rest of the wanted count after them.
        const std::uint32_t uiLeftOver = m_producerBufferBytesRemaining;
        // E.g. with 10 left and 100 wanted, a 100-byte array gets the 10 copied to its front and
        // ProduceData is asked for 90 behind them.
        std::unique_ptr<std::uint8_t[]> arrNewBuffer(new (std::nothrow) std::uint8_t[*pByteCount]);
        if (KR_CREATION_FAILED(arrNewBuffer))
            return nullptr;
        std::memcpy(arrNewBuffer.get(), m_pProducerBufferValidStart, uiLeftOver);
        m_arrProducerBuffer = std::move(arrNewBuffer);
        m_sizeProducerBuffer = *pByteCount;
        m_pProducerBufferValidStart = m_arrProducerBuffer.get();
        byteCount = *pByteCount - uiLeftOver;
        {
            // The derived ProduceData takes waiting bytes first; these are already in place.
            const CFillingGuard filling(m_bFillingProducerBuffer);
            // m_producerBufferBytesRemaining still equals uiLeftOver here. A short read leaves
            // fewer bytes than wanted: 10 kept plus 40 read gives 50.
            if (KR_CALL_FAILED(ProduceData(m_pProducerBufferValidStart + m_producerBufferBytesRemaining, &byteCount)))
                return nullptr;
        }
        m_producerBufferBytesRemaining = uiLeftOver + byteCount;
        *pByteCount = m_producerBufferBytesRemaining;
    }
    else
    {
        // Nothing waits, so the array is reused when large enough and ProduceData writes from its
        // start.
        if (!m_arrProducerBuffer || m_sizeProducerBuffer < byteCount)
        {
            m_arrProducerBuffer.reset(new (std::nothrow) std::uint8_t[byteCount]);
            m_sizeProducerBuffer = 0;
            m_pProducerBufferValidStart = nullptr;
            if (KR_CREATION_FAILED(m_arrProducerBuffer))
                return nullptr;
            m_sizeProducerBuffer = byteCount;
        }
        // A short read sets *pByteCount to what came, and the lock reports that count.
        if (KR_CALL_FAILED(ProduceData(m_arrProducerBuffer.get(), pByteCount)))
            return nullptr;
        m_pProducerBufferValidStart = m_arrProducerBuffer.get();
        m_producerBufferBytesRemaining = *pByteCount;
    }

    m_bProducerBufferLocked = true;
    return m_pProducerBufferValidStart;
}

bool CDataProducerWithSimpleBuffer::UnlockProducerBuffer(std::uint32_t bytesProduced)
{
    if (KR_IS_FALSE(IsProducerBufferLocked()))
        return false;
    if (KR_IS_NULL(m_arrProducerBuffer))
        return false;
    if (KR_IS_FALSE(bytesProduced <= m_producerBufferBytesRemaining))
        return false;

    // Untaken bytes stay in the array and come first in the next lock or read.
    m_producerBufferBytesRemaining -= bytesProduced;
    m_pProducerBufferValidStart += bytesProduced;
    m_bProducerBufferLocked = false;
    return true;
}

bool CDataProducerWithSimpleBuffer::ProduceDataFromCurBuffer(void* pvData, std::uint32_t* pByteCount)
{
    // While a lock fills the array behind its waiting bytes, those bytes must stay where they are.
    const std::uint32_t uiWaiting = m_bFillingProducerBuffer ? 0 : m_producerBufferBytesRemaining;
    // E.g. 5 waiting and 8 wanted copies 5 and sets *pByteCount to 5.
    const std::uint32_t uiCopied = std::min(*pByteCount, uiWaiting);
    if (uiCopied > 0)
    {
        std::memcpy(pvData, m_pProducerBufferValidStart, uiCopied);
        m_pProducerBufferValidStart += uiCopied;
        m_producerBufferBytesRemaining -= uiCopied;
    }
    *pByteCount = uiCopied;
    return true;
}
