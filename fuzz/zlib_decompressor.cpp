// Inflates outside bytes through the zlib adaptor, with input pieces whose size the first byte
// picks, into a consumer that counts and drops the output (capped, so a bomb ends quickly).

#include "krcommon/CDataConsumerWithSimpleBuffer.h"
#include "krcommon/CZlibDecompressor.h"
#include "krcommon/DataTransfer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

class CPiecewiseProducer : public CDataProducer
{
public:
    CPiecewiseProducer(const std::uint8_t* pData, std::size_t nSize, std::uint32_t uiPiece)
        : m_pData(pData), m_nSize(nSize), m_uiPiece(uiPiece)
    {
    }
    bool HasMoreData() override { return m_nOffset < m_nSize; }
    std::uint64_t GetBytesProduced() const override { return m_nOffset; }
    bool ProduceData(void* pvData, std::uint32_t* pByteCount) override
    {
        const std::size_t nCount = std::min<std::size_t>(*pByteCount, m_nSize - m_nOffset);
        if (nCount > 0)
            std::memcpy(pvData, m_pData + m_nOffset, nCount);
        m_nOffset += nCount;
        *pByteCount = static_cast<std::uint32_t>(nCount);
        return true;
    }
    const void* LockProducerBuffer(std::uint32_t* pByteCount) override
    {
        if (m_bLocked)
            return nullptr;
        m_uiLocked = static_cast<std::uint32_t>(std::min<std::size_t>({*pByteCount, m_uiPiece, m_nSize - m_nOffset}));
        *pByteCount = m_uiLocked;
        m_bLocked = true;
        return m_pData + m_nOffset;
    }
    bool UnlockProducerBuffer(std::uint32_t bytesProduced) override
    {
        if (!m_bLocked || bytesProduced > m_uiLocked)
            __builtin_trap(); // the adaptor must never give back more than it was lent
        m_nOffset += bytesProduced;
        m_bLocked = false;
        return true;
    }
    bool IsProducerBufferLocked() const override { return m_bLocked; }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    std::uint32_t m_uiPiece;
    std::size_t m_nOffset = 0;
    bool m_bLocked = false;
    std::uint32_t m_uiLocked = 0;
};

class CCountingConsumer : public CDataConsumerWithSimpleBuffer
{
public:
    std::uint64_t GetBytesConsumed() const override { return m_uiCount; }
    bool ConsumeData(const void*, std::uint32_t byteCount) override
    {
        m_uiCount += byteCount;
        return true;
    }

private:
    std::uint64_t m_uiCount = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0)
        return 0;
    const std::uint32_t uiPiece = 1 + pData[0] % 97;
    const BufferBehavior eMode = (pData[0] & 0x80) ? LOCK_PRODUCER_BUFFERS : LOCK_CONSUMER_BUFFERS;
    CPiecewiseProducer input(pData + 1, nSize - 1, uiPiece);
    CCountingConsumer output;
    CZlibDecompressor inflater;
    if (!inflater.StartDecompression(&input))
        return 0;
    std::uint64_t uiLimit = 8 * 1024 * 1024;
    BufferedDataTransfer(&inflater, &output, eMode, 64 * 1024, &uiLimit);
    return 0;
}
