#include "krcommon/CZlibDecompressor.h"

namespace {

void LogInflateError(int nResult)
{
    switch (nResult)
    {
    case Z_NEED_DICT:
        KR_LOG(KRCOMMON, 1, "zlib inflate ERROR: Need Dict");
        break;
    case Z_MEM_ERROR:
        KR_LOG(KRCOMMON, 1, "zlib inflate ERROR: Out of memory");
        break;
    case Z_DATA_ERROR:
        KR_LOG(KRCOMMON, 1, "zlib inflate ERROR: Data Error");
        break;
    case Z_STREAM_ERROR:
        KR_LOG(KRCOMMON, 1, "zlib inflate ERROR: Stream Error");
        break;
    default:
        KR_LOG(KRCOMMON, 1, "zlib inflate ERROR: Inknown %d", nResult);
        break;
    }
}

} // namespace

int CZlibDecompressorOper::Init()
{
    const int nResult = inflateInit(&zStream);
    bStreamInitialised = nResult == Z_OK;
    return nResult;
}

int CZlibDecompressorOper::End()
{
    bStreamInitialised = false;
    return inflateEnd(&zStream);
}

CZlibDecompressorOper::~CZlibDecompressorOper()
{
    if (bStreamInitialised)
        inflateEnd(&zStream);
}

bool CZlibDecompressor::RefillInput()
{
    std::uint32_t uiLocked = 0;
    m_pOper->zStream.next_in = static_cast<const Bytef*>(LockNextInput(&uiLocked));
    if (KR_CREATION_FAILED(m_pOper->zStream.next_in))
        return false;
    m_pOper->zStream.avail_in = uiLocked;
    return true;
}

bool CZlibDecompressor::ProduceData(void* pvData, std::uint32_t* pByteCount)
{
    std::uint32_t bytesProducedFromBuffer = 0;
    bool bDone = false;
    if (!StartProducing(pvData, pByteCount, bytesProducedFromBuffer, bDone) || bDone)
        return bDone;
    z_stream& zStream = m_pOper->zStream;
    zStream.next_out = static_cast<Bytef*>(pvData) + bytesProducedFromBuffer;
    zStream.avail_out = *pByteCount - bytesProducedFromBuffer;
    while (zStream.avail_out > 0)
    {
        const uInt uiInputBefore = zStream.avail_in;
        const int result = inflate(&zStream, Z_NO_FLUSH);
        m_pOper->bytesProducedFromInputBuffer += uiInputBefore - zStream.avail_in;
        // No progress possible: the input buffer is used up.
        if (result == Z_BUF_ERROR)
        {
            if (!RefillInput())
                return false;
            continue;
        }
        if (result == Z_STREAM_END)
        {
            return EndOfStream(pByteCount, zStream.avail_out, bytesProducedFromBuffer);
        }
        if (result != Z_OK)
        {
            LogInflateError(result);
            return false;
        }
    }
    m_uiBytesProduced += *pByteCount - bytesProducedFromBuffer;
    return true;
}
