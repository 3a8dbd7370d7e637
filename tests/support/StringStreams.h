#pragma once
// A producer over a string that hands out at most a given piece per lock, the way a mapped file
// hands out windows, and a consumer that appends to a string. Both can be told to refuse.

#include "krcommon/CDataConsumerWithSimpleBuffer.h"
#include "krcommon/CDataProducer.h"

#include <cstdint>
#include <string>

class StringProducer : public CDataProducer
{
public:
    explicit StringProducer(std::string strData, std::uint32_t uiMaxPiece = UINT32_MAX)
        : m_strData(std::move(strData)), m_uiMaxPiece(uiMaxPiece)
    {
    }

    bool HasMoreData() override { return m_nOffset < m_strData.size(); }
    std::uint64_t GetBytesProduced() const override { return m_nOffset; }
    bool ProduceData(void* pvData, std::uint32_t* pByteCount) override;
    const void* LockProducerBuffer(std::uint32_t* pByteCount) override;
    bool UnlockProducerBuffer(std::uint32_t bytesProduced) override;
    bool IsProducerBufferLocked() const override { return m_bLocked; }

    std::string Rest() const { return m_strData.substr(m_nOffset); }

    std::string m_strData;
    std::size_t m_nOffset = 0;
    std::uint32_t m_uiMaxPiece;
    bool m_bRefuseLock = false;

private:
    bool m_bLocked = false;
    std::uint32_t m_uiLocked = 0;
};

class StringConsumer : public CDataConsumerWithSimpleBuffer
{
public:
    std::uint64_t GetBytesConsumed() const override { return m_strData.size(); }
    bool ConsumeData(const void* pvData, std::uint32_t byteCount) override;
    void* LockConsumerBuffer(std::uint32_t byteCount) override
    {
        return m_bRefuseLock ? nullptr : CDataConsumerWithSimpleBuffer::LockConsumerBuffer(byteCount);
    }

    std::string m_strData;
    bool m_bRefuse = false;
    bool m_bRefuseLock = false;
};
