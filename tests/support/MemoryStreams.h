#pragma once
// In-memory producer and consumer on the simple-buffer bases, for tests of anything that moves
// bytes. Both record the piece sizes their ConsumeData / ProduceData saw and can be told to fail.

#include "krcommon/CDataConsumerWithSimpleBuffer.h"
#include "krcommon/CDataProducerWithSimpleBuffer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class MemoryConsumer : public CDataConsumerWithSimpleBuffer
{
public:
    std::uint64_t GetBytesConsumed() const override { return m_strData.size(); }
    bool ConsumeData(const void* pvData, std::uint32_t byteCount) override;

    std::string m_strData;
    std::vector<std::uint32_t> m_vecPieces;
    // ConsumeData fails once this many bytes were taken (never by default).
    std::uint64_t m_uiFailAfter = UINT64_MAX;
};

class MemoryProducer : public CDataProducerWithSimpleBuffer
{
public:
    explicit MemoryProducer(std::string strData) : m_strData(std::move(strData)) {}

    bool HasMoreData() override { return m_uiOffset < m_strData.size(); }
    std::uint64_t GetBytesProduced() const override { return m_uiOffset; }
    bool ProduceData(void* pvData, std::uint32_t* pByteCount) override;

    std::string m_strData;
    std::uint64_t m_uiOffset = 0;
    std::vector<std::uint32_t> m_vecRequests;
    // ProduceData fails once this many bytes were given (never by default).
    std::uint64_t m_uiFailAfter = UINT64_MAX;
};

// Bytes that differ from one offset to the next, so misplaced pieces show.
std::string TestPattern(std::size_t nLength);
// A path as the file name our streams take.
CKRString FileName(const std::filesystem::path& path);
