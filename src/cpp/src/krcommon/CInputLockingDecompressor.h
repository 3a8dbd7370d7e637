#pragma once
// The input side that the zlib and bzip2 decompressors share: compressed bytes are read straight
// out of buffers locked on the input producer, 1 MiB at a time, and the last buffer is given
// back with only the bytes the library used, so whatever follows the stream stays unread.
// The lifecycle is written here once: start, the end of the stream, finish and destruction.
// TOper is the decompressor's record; it holds bInputBufferLocked and
// bytesProducedFromInputBuffer next to the library's stream state, and its Init and End set up
// and end the library's stream (0 on success).

#include "krcommon/CDataProducerWithSimpleBuffer.h"
#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"

#include <cstdint>
#include <memory>
#include <new>

template <class TOper>
class CInputLockingDecompressor : public CDataProducerWithSimpleBuffer
{
public:
    CInputLockingDecompressor() = default;
    ~CInputLockingDecompressor() override { KR_CALL_FAILED(FinishDecompression()); }
    CInputLockingDecompressor(const CInputLockingDecompressor&) = delete;
    CInputLockingDecompressor& operator=(const CInputLockingDecompressor&) = delete;

    // True from the start until the end of the compressed stream.
    bool HasMoreData() override { return m_pOper != nullptr; }
    std::uint64_t GetBytesProduced() const override { return m_uiBytesProduced; }

    // pInputProducer is not owned and must outlive the decompression. TOper::Init sets up the
    // library's stream and gives its result.
    bool StartDecompression(CDataProducer* pInputProducer)
    {
        if (KR_HANDED_IN_NULL(pInputProducer) || KR_IS_FALSE(m_pInputProducer == 0) || KR_IS_FALSE(m_pOper == 0))
            return false;
        std::unique_ptr<TOper> spOper(new (std::nothrow) TOper);
        if (KR_CREATION_FAILED(spOper.get()))
            return false;
        const int result = spOper->Init();
        if (KR_IS_FALSE(result == 0))
            return false;
        m_pOper = std::move(spOper);
        m_pInputProducer = pInputProducer;
        m_uiInputPieceSize = 1024 * 1024;
        m_uiBytesProduced = 0;
        return true;
    }

    // Gives back the input buffer (bytes after the stream stay unread) and goes idle.
    bool FinishDecompression()
    {
        if (m_pOper)
        {
            ReleaseInput();
            KR_CALL_FAILED(m_pOper->End() == 0);
            m_pOper.reset();
        }
        m_pInputProducer = nullptr;
        return true;
    }

    // Bytes taken from the input buffer locked now; 0 without a lock.
    std::uint32_t GetBytesProducedByInputBuffer() const
    {
        if (KR_IS_NULL(m_pOper))
            return 0;
        return m_pOper->bInputBufferLocked ? m_pOper->bytesProducedFromInputBuffer : 0;
    }

protected:
    // Gives back the used-up input buffer and locks the next piece of up to 1 MiB; null when
    // that fails or the input has run dry before the stream ended.
    const void* LockNextInput(std::uint32_t* pByteCount)
    {
        if (m_pOper->bInputBufferLocked)
        {
            if (KR_CALL_FAILED(m_pInputProducer->UnlockProducerBuffer(m_pOper->bytesProducedFromInputBuffer)))
                return nullptr;
            m_pOper->bInputBufferLocked = false;
        }
        if (!m_pInputProducer->HasMoreData())
        {
            KR_LOG(KRCOMMON, LVL_ERROR,
                   "Input producer has no more data, but we haven't finished producing output.  Either too much "
                   "data was asked for, or the input producer is corrupt.");
            return nullptr;
        }
        *pByteCount = m_uiInputPieceSize;
        const void* pvInput = m_pInputProducer->LockProducerBuffer(pByteCount);
        if (pvInput != nullptr)
        {
            m_pOper->bInputBufferLocked = true;
            m_pOper->bytesProducedFromInputBuffer = 0;
        }
        return pvInput;
    }

    // At the finish: the input keeps the bytes the library did not use (a failure is only logged).
    void ReleaseInput()
    {
        if (m_pOper->bInputBufferLocked && m_pInputProducer)
            KR_CALL_FAILED(m_pInputProducer->UnlockProducerBuffer(m_pOper->bytesProducedFromInputBuffer));
        m_pOper->bInputBufferLocked = false;
    }

    // The library reached the end of the stream with uiAvailOut bytes of the request unfilled:
    // the request shrinks to what was produced and the decompression finishes. Bytes handed on
    // from an earlier lock (uiFromBuffer) were counted when they were decompressed.
    bool EndOfStream(std::uint32_t* pByteCount, std::uint32_t uiAvailOut, std::uint32_t uiFromBuffer)
    {
        *pByteCount -= uiAvailOut;
        m_uiBytesProduced += *pByteCount - uiFromBuffer;
        return !KR_CALL_FAILED(FinishDecompression());
    }

    // The start of every ProduceData: the checks, then the bytes left over from an earlier lock
    // go first (ruFromBuffer of them). False on a failure; rbDone when the request is already
    // answered (it asked for nothing).
    bool StartProducing(void* pvData, std::uint32_t* pByteCount, std::uint32_t& ruFromBuffer, bool& rbDone)
    {
        rbDone = false;
        if (KR_HANDED_IN_NULL(pvData) || KR_HANDED_IN_NULL(pByteCount))
            return false;
        if (*pByteCount == 0)
        {
            rbDone = true;
            return true;
        }
        if (KR_IS_NULL(m_pOper) || KR_IS_NULL(m_pInputProducer) || KR_IS_FALSE(!IsProducerBufferLocked()))
            return false;
        ruFromBuffer = *pByteCount;
        return !KR_CALL_FAILED(ProduceDataFromCurBuffer(pvData, &ruFromBuffer));
    }

    CDataProducer* m_pInputProducer = nullptr;
    std::uint32_t m_uiInputPieceSize = 1024 * 1024;
    std::uint64_t m_uiBytesProduced = 0;
    std::unique_ptr<TOper> m_pOper;
};
