#pragma once
// Gives the zero-copy lock to consumers that only implement ConsumeData: the lock hands out an
// array of our own, and the unlock passes what was written into it to ConsumeData. The array
// is kept between locks and only grows.

#include "krcommon/CDataConsumer.h"

#include <cstdint>
#include <memory>

class CDataConsumerWithSimpleBuffer : public CDataConsumer
{
public:
    void* LockConsumerBuffer(std::uint32_t byteCount) override;
    bool UnlockConsumerBuffer(std::uint32_t bytesConsumed) override;
    bool IsConsumerBufferLocked() const override { return m_bConsumerBufferLocked; }

private:
    std::unique_ptr<std::uint8_t[]> m_arrConsumerBuffer;
    std::uint32_t m_sizeLastConsumerBuffer = 0;
    bool m_bConsumerBufferLocked = false;
};
