#pragma once
// Gives the zero-copy lock to producers that only implement ProduceData: a lock fills an array
// of our own through ProduceData, and bytes the lock's user did not take are handed out first
// afterwards. The array is kept between locks and only grows.

#include "krcommon/CDataProducer.h"

#include <cstdint>
#include <memory>

class CDataProducerWithSimpleBuffer : public CDataProducer
{
public:
    const void* LockProducerBuffer(std::uint32_t* pByteCount) override;
    bool UnlockProducerBuffer(std::uint32_t bytesProduced) override;
    bool IsProducerBufferLocked() const override { return m_bProducerBufferLocked; }

protected:
    // Copies up to *pByteCount bytes that an earlier lock produced but nobody took and sets
    // *pByteCount to the bytes copied (0 when none wait). Derived ProduceData calls it first.
    bool ProduceDataFromCurBuffer(void* pvData, std::uint32_t* pByteCount);

private:
    std::unique_ptr<std::uint8_t[]> m_arrProducerBuffer;
    std::uint32_t m_sizeProducerBuffer = 0;
    bool m_bProducerBufferLocked = false;
    std::uint8_t* m_pProducerBufferValidStart = nullptr;
    std::uint32_t m_producerBufferBytesRemaining = 0;
    bool m_bFillingProducerBuffer = false;
};
