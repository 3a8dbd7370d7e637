#pragma once
// Reads a file from its start while another thread writes it (CGrowingFile), through a buffer
// of its own: a read waits for bytes not yet written, and the source ends where the file ended
// whole. A file cut or given up fails the read. Memory is one buffer, whatever the file's size.

#include "krcommon/CDataProducer.h"
#include "krcommon/CMemMapFile_Posix.h"

#include <cstdint>
#include <memory>
#include <vector>

class CGrowingFile;

class CGrowingFileStream : public CDataProducer
{
public:
    static constexpr std::uint32_t BUFFER_SIZE = 1024 * 1024;
    // A read waits for this many new bytes (or the end), so that a reader as fast as the writer
    // wakes once a piece rather than once a write.
    static constexpr std::uint32_t WAKE_BYTES = 256 * 1024;

    explicit CGrowingFileStream(std::shared_ptr<CGrowingFile> spFile);

    // Opens the file being written; false (logged) when it cannot be read.
    bool Open(const CKRString& rStrFilename);

    bool HasMoreData() override;
    std::uint64_t GetBytesProduced() const override { return m_uBufferStart + m_uiBufferUsed; }
    bool ProduceData(void* pvData, std::uint32_t* pByteCount) override;
    const void* LockProducerBuffer(std::uint32_t* pByteCount) override;
    bool UnlockProducerBuffer(std::uint32_t bytesProduced) override;
    bool IsProducerBufferLocked() const override { return m_bLocked; }

private:
    // Makes the buffer hold bytes not yet given out; false at the end of the file or on a failure
    // (m_bFailed).
    bool Refill();

    std::shared_ptr<CGrowingFile> m_spFile;
    CFileDescriptor m_file;
    std::vector<std::uint8_t> m_vecBuffer;
    // The file offset of the buffer's first byte; the bytes held, and those given out of them.
    std::uint64_t m_uBufferStart = 0;
    std::uint32_t m_uiBufferHeld = 0;
    std::uint32_t m_uiBufferUsed = 0;
    bool m_bLocked = false;
    bool m_bFailed = false;
};
