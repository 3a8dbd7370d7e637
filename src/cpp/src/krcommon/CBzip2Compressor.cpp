/*
 * Streams bytes through bzip2 into buffers locked on an output consumer. StartCompression sets up
 * the stream. Each ConsumeData runs BZ_RUN until its input is taken. FinishCompression drives
 * BZ_FINISH to the end and hands back the last buffer. A new output piece is locked only when
 * bzip2 has filled the current one, and the filled piece is unlocked with the count actually
 * written.
 */
#include "krcommon/CBzip2Compressor.h"

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"

#include <bzlib.h>

#include <new>

// Per-compression state that exists only from StartCompression to the end of FinishCompression, so
// its presence marks a running compression.
struct CBzip2Compressor::COper
{
    bz_stream bzStream {};
    bool bStreamInitialised = false;
    bool bOutputBufferLocked = false;
    std::uint32_t bytesConsumedByOutputBuffer = 0;

    // A compression that failed half-way is still ended when the record goes.
    ~COper()
    {
        if (bStreamInitialised)
            BZ2_bzCompressEnd(&bzStream);
    }
};

CBzip2Compressor::CBzip2Compressor() = default;

CBzip2Compressor::~CBzip2Compressor()
{
    // FinishCompression returns true when idle. If it fails mid-stream, the locked piece is still
    // unlocked, and dropping the record ends the bzip2 stream.
    if (KR_CALL_FAILED(FinishCompression()) && m_pOper)
    {
        // The stream cannot be completed; give the output its buffer back all the same.
        ReleaseOutputBuffer();
        m_pOper.reset();
    }
}

bool CBzip2Compressor::StartCompression(CDataConsumer* pOutputConsumer)
{
    if (KR_HANDED_IN_NULL(pOutputConsumer) || KR_IS_FALSE(m_pOutputConsumer == 0) || KR_IS_FALSE(m_pOper == 0))
        return false;
    std::unique_ptr<COper> spOper(new (std::nothrow) COper);
    if (KR_CREATION_FAILED(spOper.get()))
        return false;
    // Block size 9 (900 kB), verbosity 0, and work factor 0, which bzip2 takes as its default.
    const int result = BZ2_bzCompressInit(&spOper->bzStream, 9, 0, 0);
    if (KR_IS_FALSE(result == 0))
        return false;
    // Set only after a successful init, so a failed init frees the record without calling
    // BZ2_bzCompressEnd.
    spOper->bStreamInitialised = true;
    m_pOper = std::move(spOper);
    m_pOutputConsumer = pOutputConsumer;
    m_uiOutputPieceSize = 1024 * 1024;
    m_uiBytesConsumed = 0;
    return true;
}

std::uint32_t CBzip2Compressor::GetBytesConsumedByOutputBuffer() const
{
    if (KR_IS_NULL(m_pOper))
        return 0;
    return m_pOper->bOutputBufferLocked ? m_pOper->bytesConsumedByOutputBuffer : 0;
}

bool CBzip2Compressor::PrepareForCompress()
{
    // avail_out starts at 0 in the zeroed stream, so the first call locks a piece; later calls
    // keep that piece until bzip2 fills it.
    if (m_pOper->bzStream.avail_out > 0)
        return true;
    if (m_pOper->bOutputBufferLocked)
    {
        if (KR_CALL_FAILED(m_pOutputConsumer->UnlockConsumerBuffer(m_pOper->bytesConsumedByOutputBuffer)))
            return false;
        m_pOper->bOutputBufferLocked = false;
    }
    m_pOper->bzStream.next_out = static_cast<char*>(m_pOutputConsumer->LockConsumerBuffer(m_uiOutputPieceSize));
    if (KR_CREATION_FAILED(m_pOper->bzStream.next_out))
        return false;
    m_pOper->bOutputBufferLocked = true;
    m_pOper->bzStream.avail_out = m_uiOutputPieceSize;
    m_pOper->bytesConsumedByOutputBuffer = 0;
    return true;
}

// One call into the compressor with room prepared; the result is for the caller to judge.
bool CBzip2Compressor::Compress(int nAction, int* pnResult)
{
    if (KR_CALL_FAILED(PrepareForCompress()))
        return false;
    if (KR_IS_FALSE(m_pOper->bOutputBufferLocked))
        return false;
    const unsigned int uiRoomBefore = m_pOper->bzStream.avail_out;
    *pnResult = BZ2_bzCompress(&m_pOper->bzStream, nAction);
    // Room used by this call; e.g. 1048576 before and 1040000 after adds 8576.
    m_pOper->bytesConsumedByOutputBuffer += uiRoomBefore - m_pOper->bzStream.avail_out;
    return true;
}

void CBzip2Compressor::ReleaseOutputBuffer()
{
    // A failed unlock is only logged, and the flag clears either way, so a second release unlocks
    // nothing.
    if (m_pOper->bOutputBufferLocked && m_pOutputConsumer)
        KR_CALL_FAILED(m_pOutputConsumer->UnlockConsumerBuffer(m_pOper->bytesConsumedByOutputBuffer));
    m_pOper->bOutputBufferLocked = false;
}

bool CBzip2Compressor::ConsumeData(const void* pvData, std::uint32_t byteCount)
{
    if (byteCount == 0)
        return true;
    // Zero-length data succeeded above even when idle. Data is refused while this object's own
    // simple-buffer lock is open.
    if (KR_IS_NULL(m_pOper) || KR_IS_NULL(m_pOutputConsumer) || KR_HANDED_IN_NULL(pvData) ||
        KR_IS_FALSE(!IsConsumerBufferLocked()))
        return false;

    // bzip2 only reads through next_in; its interface just lacks the const.
    m_pOper->bzStream.next_in = const_cast<char*>(static_cast<const char*>(pvData));
    m_pOper->bzStream.avail_in = byteCount;
    while (m_pOper->bzStream.avail_in > 0)
    {
        int result = 0;
        if (!Compress(BZ_RUN, &result))
            return false;
        // 1 is bzlib's BZ_RUN_OK; anything else stops the compression.
        if (KR_IS_FALSE(result == 1))
        {
            KR_LOG(KRCOMMON, LVL_ERROR, "result=%d", result);
            return false;
        }
    }
    m_pOper->bzStream.next_in = nullptr;
    m_uiBytesConsumed += byteCount;
    return true;
}

bool CBzip2Compressor::FinishCompression()
{
    if (!m_pOper)
        return true;
    if (KR_IS_NULL(m_pOutputConsumer) || KR_IS_FALSE(!IsConsumerBufferLocked()))
        return false;

    m_pOper->bzStream.next_in = nullptr;
    m_pOper->bzStream.avail_in = 0;
    int result = 0;
    do
    {
        if (!Compress(BZ_FINISH, &result))
            return false;
        // 3 (BZ_FINISH_OK) means output is still pending, so the loop goes on; 4 (BZ_STREAM_END)
        // means the stream is complete.
        if (KR_IS_FALSE(result == 3 || result == 4))
            return false;
    } while (result != 4);

    ReleaseOutputBuffer();
    // Cleared first so the record's destructor does not end the stream a second time.
    m_pOper->bStreamInitialised = false;
    KR_CALL_FAILED(BZ2_bzCompressEnd(&m_pOper->bzStream) == 0);
    m_pOper.reset();
    // Both pointers are cleared, so StartCompression can begin a new stream.
    m_pOutputConsumer = nullptr;
    return true;
}
