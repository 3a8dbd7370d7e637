#pragma once
// A consumer that bzip2-compresses what it takes (block size 9) and writes the compressed
// stream straight into buffers locked on an output consumer, 1 MiB at a time.

#include "krcommon/CDataConsumerWithSimpleBuffer.h"

#include <cstdint>
#include <memory>

class CBzip2Compressor : public CDataConsumerWithSimpleBuffer
{
public:
    CBzip2Compressor();
    // Finishes a running compression, so the stream written is complete.
    ~CBzip2Compressor() override;
    CBzip2Compressor(const CBzip2Compressor&) = delete;
    CBzip2Compressor& operator=(const CBzip2Compressor&) = delete;

    // pOutputConsumer is not owned and must outlive the compression.
    bool StartCompression(CDataConsumer* pOutputConsumer);
    // Writes the end of the stream, gives back the output buffer and goes idle.
    bool FinishCompression();
    // Bytes written into the output buffer locked now; 0 without a lock.
    std::uint32_t GetBytesConsumedByOutputBuffer() const;

    std::uint64_t GetBytesConsumed() const override { return m_uiBytesConsumed; }
    bool ConsumeData(const void* pvData, std::uint32_t byteCount) override;

private:
    struct COper;

    bool PrepareForCompress();
    bool Compress(int nAction, int* pnResult);
    void ReleaseOutputBuffer();

    CDataConsumer* m_pOutputConsumer = nullptr;
    std::uint32_t m_uiOutputPieceSize = 1024 * 1024;
    std::uint64_t m_uiBytesConsumed = 0;
    std::unique_ptr<COper> m_pOper;
};
