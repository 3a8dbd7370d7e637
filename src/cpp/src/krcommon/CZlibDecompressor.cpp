#include "krcommon/CZlibDecompressor.h"

#include <algorithm>

namespace {

// ISA-L's failures, told as zlib tells its own: a preset dictionary is asked for, or the data
// (wrapper, blocks, symbols, distances or checksum) is wrong.
void LogInflateError(int nResult)
{
    if (nResult == ISAL_NEED_DICT)
        KR_LOG(KRCOMMON, LVL_ERROR, "zlib inflate ERROR: Need Dict");
    else
        KR_LOG(KRCOMMON, LVL_ERROR, "zlib inflate ERROR: Data Error");
}

std::uint32_t WholeBytesHeld(const inflate_state& zStream)
{
    return static_cast<std::uint32_t>(std::max(zStream.read_in_length, 0) / 8);
}

} // namespace

int CZlibDecompressorOper::Init()
{
    isal_inflate_init(&zStream);
    zStream.crc_flag = ISAL_ZLIB;
    const int nResult = inflateInit(&zHeader);
    bHeaderStreamInitialised = nResult == Z_OK;
    return nResult;
}

int CZlibDecompressorOper::End()
{
    if (!bHeaderStreamInitialised)
        return Z_OK;
    bHeaderStreamInitialised = false;
    return inflateEnd(&zHeader);
}

CZlibDecompressorOper::~CZlibDecompressorOper()
{
    End();
}

bool CZlibDecompressor::CheckHeader()
{
    constexpr std::uint32_t HEADER_BYTES = 2;
    CZlibDecompressorOper& rOper = *m_pOper;
    if (rOper.uiHeaderBytesChecked >= HEADER_BYTES)
        return true;
    const std::uint32_t uiCount = std::min(HEADER_BYTES - rOper.uiHeaderBytesChecked, rOper.zStream.avail_in);
    rOper.uiHeaderBytesChecked += uiCount;
    // The header needs no room for output, but zlib wants somewhere to put it.
    Bytef aOutput[1];
    rOper.zHeader.next_in = rOper.zStream.next_in;
    rOper.zHeader.avail_in = uiCount;
    rOper.zHeader.next_out = aOutput;
    rOper.zHeader.avail_out = 0;
    const int nResult = inflate(&rOper.zHeader, Z_NO_FLUSH);
    if (nResult == Z_DATA_ERROR)
    {
        LogInflateError(ISAL_INVALID_WRAPPER);
        return false;
    }
    if (rOper.uiHeaderBytesChecked >= HEADER_BYTES)
        rOper.End();
    return true;
}

// ISA-L reads up to eight bytes ahead into its bit buffer. Those bytes are given back when the next
// piece is locked, so that they lie at its start and ISA-L goes on after them: whatever it still
// holds unused at the end of the stream then lies in the buffer locked last, and stays unread.
// (An input that lends pieces smaller than that may lose them.)
bool CZlibDecompressor::RefillInput()
{
    inflate_state& zStream = m_pOper->zStream;
    std::uint32_t uiHeld = std::min(WholeBytesHeld(zStream), m_pOper->bytesProducedFromInputBuffer);
    m_pOper->bytesProducedFromInputBuffer -= uiHeld;
    for (;;)
    {
        std::uint32_t uiLocked = 0;
        // ISA-L only reads its input, though its field is not const.
        zStream.next_in = static_cast<std::uint8_t*>(const_cast<void*>(LockNextInput(&uiLocked)));
        if (KR_CREATION_FAILED(m_pOper->zStream.next_in))
            return false;
        const std::uint32_t uiSkip = std::min(uiHeld, uiLocked);
        m_pOper->pLockedInput = zStream.next_in;
        m_pOper->uiLockedInput = uiLocked;
        m_pOper->bytesProducedFromInputBuffer = uiSkip;
        zStream.next_in += uiSkip;
        zStream.avail_in = uiLocked - uiSkip;
        uiHeld -= uiSkip;
        if (zStream.avail_in > 0)
            return CheckHeader();
    }
}

void CZlibDecompressor::CountInputUsed(std::uint32_t uiHeld)
{
    const std::uint8_t* pStart = m_pOper->pLockedInput;
    const std::uint8_t* pNext = m_pOper->zStream.next_in;
    std::uint32_t uiUsed = 0;
    if (pStart && pNext > pStart)
        uiUsed = static_cast<std::uint32_t>(std::min<std::uintptr_t>(pNext - pStart, m_pOper->uiLockedInput));
    m_pOper->bytesProducedFromInputBuffer = uiUsed - std::min(uiHeld, uiUsed);
}

bool CZlibDecompressor::ProduceData(void* pvData, std::uint32_t* pByteCount)
{
    std::uint32_t bytesProducedFromBuffer = 0;
    bool bDone = false;
    if (!StartProducing(pvData, pByteCount, bytesProducedFromBuffer, bDone) || bDone)
        return bDone;
    inflate_state& state = m_pOper->zStream;
    state.next_out = static_cast<std::uint8_t*>(pvData) + bytesProducedFromBuffer;
    state.avail_out = *pByteCount - bytesProducedFromBuffer;
    while (state.avail_out > 0)
    {
        const std::uint32_t uiInputBefore = state.avail_in;
        const std::uint32_t uiOutputBefore = state.avail_out;
        const int result = isal_inflate(&state);
        if (result != ISAL_DECOMP_OK)
        {
            CountInputUsed(0);
            LogInflateError(result);
            return false;
        }
        if (state.block_state == ISAL_BLOCK_FINISH)
        {
            // Whole bytes still in the bit buffer lie past the checksum: they stay unread.
            CountInputUsed(WholeBytesHeld(state));
            return EndOfStream(pByteCount, state.avail_out, bytesProducedFromBuffer);
        }
        CountInputUsed(0);
        // Nothing more can come of the input locked now: the next piece is needed.
        if (state.avail_out > 0 &&
            (state.avail_in == 0 || (uiInputBefore == state.avail_in && uiOutputBefore == state.avail_out)))
        {
            if (!RefillInput())
                return false;
        }
    }
    m_uiBytesProduced += *pByteCount - bytesProducedFromBuffer;
    return true;
}
