// Inflates outside bytes through the zlib adaptor, with input pieces whose size the first byte
// picks, into a consumer that keeps the output (capped, so a bomb ends quickly), and holds the
// result against zlib's own inflate of the same bytes: the adaptor inflates with ISA-L, and must
// give what zlib gives, and fail where zlib fails.

#include "krcommon/CDataConsumerWithSimpleBuffer.h"
#include "krcommon/CZlibDecompressor.h"
#include "krcommon/DataTransfer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#define ZLIB_CONST
#include <zlib.h>

namespace {

class CPiecewiseProducer : public CDataProducer
{
public:
    CPiecewiseProducer(const std::uint8_t* pData, std::size_t nSize, std::uint32_t uiPiece)
        : m_pData(pData), m_nSize(nSize), m_uiPiece(uiPiece)
    {
    }
    bool HasMoreData() override { return m_nOffset < m_nSize; }
    std::uint64_t GetBytesProduced() const override { return m_nOffset; }
    bool ProduceData(void* pvData, std::uint32_t* pByteCount) override
    {
        const std::size_t nCount = std::min<std::size_t>(*pByteCount, m_nSize - m_nOffset);
        if (nCount > 0)
            std::memcpy(pvData, m_pData + m_nOffset, nCount);
        m_nOffset += nCount;
        *pByteCount = static_cast<std::uint32_t>(nCount);
        return true;
    }
    const void* LockProducerBuffer(std::uint32_t* pByteCount) override
    {
        if (m_bLocked)
            return nullptr;
        m_uiLocked = static_cast<std::uint32_t>(std::min<std::size_t>({*pByteCount, m_uiPiece, m_nSize - m_nOffset}));
        *pByteCount = m_uiLocked;
        m_bLocked = true;
        return m_pData + m_nOffset;
    }
    bool UnlockProducerBuffer(std::uint32_t bytesProduced) override
    {
        if (!m_bLocked || bytesProduced > m_uiLocked)
            __builtin_trap(); // the adaptor must never give back more than it was lent
        m_nOffset += bytesProduced;
        m_bLocked = false;
        return true;
    }
    bool IsProducerBufferLocked() const override { return m_bLocked; }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    std::uint32_t m_uiPiece;
    std::size_t m_nOffset = 0;
    bool m_bLocked = false;
    std::uint32_t m_uiLocked = 0;
};

class CKeepingConsumer : public CDataConsumerWithSimpleBuffer
{
public:
    std::uint64_t GetBytesConsumed() const override { return m_strData.size(); }
    bool ConsumeData(const void* pvData, std::uint32_t byteCount) override
    {
        m_strData.append(static_cast<const char*>(pvData), byteCount);
        return true;
    }

    std::string m_strData;
};

constexpr std::size_t OUTPUT_CAP = 8 * 1024 * 1024;

enum class ZlibVerdict
{
    WHOLE,     // the stream ended, with its checksum right, within the cap
    BROKEN,    // zlib refused the data
    CUT,       // the input ended before the stream did
    TOO_LONG,  // the cap was reached first
};

// zlib's own inflate over all the bytes at once; how many of them the stream took.
ZlibVerdict InflateWithZlib(const std::uint8_t* pData, std::size_t nSize, std::string& rStrOut, std::size_t& rnUsed)
{
    z_stream zStream {};
    if (inflateInit(&zStream) != Z_OK)
        __builtin_trap();
    zStream.next_in = pData;
    zStream.avail_in = static_cast<uInt>(nSize);
    std::string strPiece(64 * 1024, '\0');
    ZlibVerdict eVerdict = ZlibVerdict::CUT;
    for (;;)
    {
        zStream.next_out = reinterpret_cast<Bytef*>(strPiece.data());
        zStream.avail_out = static_cast<uInt>(strPiece.size());
        const int nResult = inflate(&zStream, Z_NO_FLUSH);
        rStrOut.append(strPiece.data(), strPiece.size() - zStream.avail_out);
        if (nResult == Z_STREAM_END)
        {
            eVerdict = rStrOut.size() <= OUTPUT_CAP ? ZlibVerdict::WHOLE : ZlibVerdict::TOO_LONG;
            break;
        }
        if (rStrOut.size() > OUTPUT_CAP)
        {
            eVerdict = ZlibVerdict::TOO_LONG;
            break;
        }
        if (nResult == Z_BUF_ERROR && zStream.avail_in == 0)
            break;
        if (nResult != Z_OK)
        {
            eVerdict = ZlibVerdict::BROKEN;
            break;
        }
    }
    rnUsed = nSize - zStream.avail_in;
    inflateEnd(&zStream);
    return eVerdict;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0)
        return 0;
    const std::uint32_t uiPiece = 1 + pData[0] % 97;
    const BufferBehavior eMode = (pData[0] & 0x80) ? LOCK_PRODUCER_BUFFERS : LOCK_CONSUMER_BUFFERS;
    CPiecewiseProducer input(pData + 1, nSize - 1, uiPiece);
    CKeepingConsumer output;
    CZlibDecompressor inflater;
    if (!inflater.StartDecompression(&input))
        return 0;
    std::uint64_t uiLimit = OUTPUT_CAP;
    const bool bInflated = BufferedDataTransfer(&inflater, &output, eMode, 64 * 1024, &uiLimit);

    std::string strZlib;
    std::size_t nZlibUsed = 0;
    switch (InflateWithZlib(pData + 1, nSize - 1, strZlib, nZlibUsed))
    {
    case ZlibVerdict::WHOLE:
        // The same bytes, and the input left right after the stream.
        if (!bInflated || inflater.HasMoreData() || output.m_strData != strZlib || input.GetBytesProduced() != nZlibUsed)
            __builtin_trap();
        break;
    case ZlibVerdict::BROKEN:
    case ZlibVerdict::CUT:
        // What zlib refuses is refused, and never taken for a whole stream.
        if (bInflated && !inflater.HasMoreData())
            __builtin_trap();
        // Before either fails, both give the same bytes.
        if (strZlib.compare(0, std::min(strZlib.size(), output.m_strData.size()), output.m_strData, 0,
                            std::min(strZlib.size(), output.m_strData.size())) != 0)
            __builtin_trap();
        break;
    case ZlibVerdict::TOO_LONG:
        break;
    }
    return 0;
}
