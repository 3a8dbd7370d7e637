/*
 * Expands a bzip2 stream whose input is borrowed through the base class's LockNextInput.
 * ProduceData first lets StartProducing fill the front of the output, then decompresses into the
 * rest. It refills input whenever bzip2 has taken all of it and counts the input bytes used in
 * bytesProducedFromInputBuffer.
 */
#include "krcommon/CBzip2Decompressor.h"

namespace {

void LogDecompressError(int nResult)
{
    switch (nResult)
    {
    case BZ_DATA_ERROR_MAGIC:
        KR_LOG(KRCOMMON, LVL_ERROR, "BZ2_bzDecompress ERROR: Stream doesn't begin with magic bytes.");
        break;
    case BZ_DATA_ERROR:
        KR_LOG(KRCOMMON, LVL_ERROR, "BZ2_bzDecompress ERROR: Data integrity error.");
        break;
    case BZ_MEM_ERROR:
        KR_LOG(KRCOMMON, LVL_ERROR, "BZ2_bzDecompress ERROR: Out of memory.");
        break;
    case BZ_PARAM_ERROR:
        KR_LOG(KRCOMMON, LVL_ERROR, "BZ2_bzDecompress ERROR: Invalid params.");
        break;
    default:
        KR_LOG(KRCOMMON, LVL_ERROR, "BZ2_bzDecompress ERROR: Unknown %d.", nResult);
        break;
    }
}

} // namespace

int CBzip2DecompressorOper::Init()
{
    // Verbosity 0, the normal (not small) memory mode.
    const int nResult = BZ2_bzDecompressInit(&bzStream, 0, 0);
    // Marked only on success, so the destructor never ends a stream that was not set up.
    bStreamInitialised = nResult == BZ_OK;
    return nResult;
}

int CBzip2DecompressorOper::End()
{
    // Cleared before ending so the destructor does not end the stream again.
    bStreamInitialised = false;
    return BZ2_bzDecompressEnd(&bzStream);
}

CBzip2DecompressorOper::~CBzip2DecompressorOper()
{
    if (bStreamInitialised)
        BZ2_bzDecompressEnd(&bzStream);
}

bool CBzip2Decompressor::RefillInput()
{
    std::uint32_t uiLocked = 0;
    // bzip2 only reads through next_in; its interface just lacks the const.
    m_pOper->bzStream.next_in = const_cast<char*>(static_cast<const char*>(LockNextInput(&uiLocked)));
    if (KR_CREATION_FAILED(m_pOper->bzStream.next_in))
        return false;
    // bzip2 may read the whole locked range; the bytes it uses are counted in ProduceData.
    m_pOper->bzStream.avail_in = uiLocked;
    return true;
}

bool CBzip2Decompressor::ProduceData(void* pvData, std::uint32_t* pByteCount)
{
    std::uint32_t bytesProducedFromBuffer = 0;
    bool bDone = false;
    if (!StartProducing(pvData, pByteCount, bytesProducedFromBuffer, bDone) || bDone)
        return bDone;
    bz_stream& bzStream = m_pOper->bzStream;
    bzStream.next_out = static_cast<char*>(pvData) + bytesProducedFromBuffer;
    // E.g. a 100-byte request with 30 bytes from StartProducing decompresses into the last 70.
    bzStream.avail_out = *pByteCount - bytesProducedFromBuffer;
    while (bzStream.avail_out > 0)
    {
        if (bzStream.avail_in == 0 && !RefillInput())
            return false;
        const unsigned int uiInputBefore = bzStream.avail_in;
        const int result = BZ2_bzDecompress(&bzStream);
        m_pOper->bytesProducedFromInputBuffer += uiInputBefore - bzStream.avail_in;
        if (result == BZ_STREAM_END)
        {
            // The room still free goes to EndOfStream, whose answer is the call's result.
            return EndOfStream(pByteCount, bzStream.avail_out, bytesProducedFromBuffer);
        }
        if (result != BZ_OK)
        {
            LogDecompressError(result);
            return false;
        }
    }
    // Only bytes decompressed here are added: 70 in the example above.
    m_uiBytesProduced += *pByteCount - bytesProducedFromBuffer;
    return true;
}
