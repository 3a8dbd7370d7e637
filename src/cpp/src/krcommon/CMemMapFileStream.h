#pragma once
// A file read and written as a byte stream, through windows of 1 MiB (see CMemMapFile). Reading
// and writing keep separate positions; writing starts at the end of the file. Reads and writes of
// a window or more go straight between the caller's buffer and the file. Bytes written into a
// window reach the file, and so its other readers, when the window moves or the stream closes. A
// file written through the stream grows as it is written and is cut back to the bytes written at
// Close.

#include "krcommon/CDataConsumer.h"
#include "krcommon/CDataProducer.h"
#include "krcommon/CMemMapFile.h"

#include <cstdint>
#include <memory>

class CMemMapFileStream : public CDataProducer, public CDataConsumer
{
public:
    static constexpr std::uint32_t DEFAULT_MEMMAP_SIZE = 1024 * 1024;

    // Opens at once when the name is not empty.
    explicit CMemMapFileStream(const CKRString& rStrFilename = CKRString(), std::uint32_t uiFlags = 0);
    ~CMemMapFileStream() override;
    CMemMapFileStream(const CMemMapFileStream&) = delete;
    CMemMapFileStream& operator=(const CMemMapFileStream&) = delete;

    // Flags as for CMemMapFile; reading is 0.
    bool Open(const CKRString& rStrFilename, std::uint32_t uiFlags = 0);
    // Writes the window back and cuts a written file to the bytes written. False, the file kept
    // open, when either fails; false too when closing the file fails (it is closed all the same).
    bool Close();
    std::uint64_t GetFileSize() const;
    bool IsAnyBufferLocked() const { return m_bProducerBufferLocked || m_bConsumerBufferLocked; }

    bool HasMoreData() override;
    std::uint64_t GetBytesProduced() const override { return m_uiProducerOffset; }
    bool ProduceData(void* pvData, std::uint32_t* pByteCount) override;
    const void* LockProducerBuffer(std::uint32_t* pByteCount) override;
    bool UnlockProducerBuffer(std::uint32_t bytesProduced) override;
    bool IsProducerBufferLocked() const override { return m_bProducerBufferLocked; }

    std::uint64_t GetBytesConsumed() const override { return m_uiConsumerOffset; }
    bool ConsumeData(const void* pvData, std::uint32_t byteCount) override;
    void* LockConsumerBuffer(std::uint32_t byteCount) override;
    bool UnlockConsumerBuffer(std::uint32_t bytesConsumed) override;
    bool IsConsumerBufferLocked() const override { return m_bConsumerBufferLocked; }

private:
    void Reset();

    std::unique_ptr<CMemMapFile> m_pFile;
    std::uint64_t m_uiProducerOffset = 0;
    std::uint64_t m_uiConsumerOffset = 0;
    std::uint32_t m_sizeProducerBuffer = 0;
    std::uint32_t m_sizeConsumerBuffer = 0;
    bool m_bProducerBufferLocked = false;
    bool m_bConsumerBufferLocked = false;
};
