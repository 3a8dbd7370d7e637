// The zlib adaptor (ISA-L inside) inflating a 64 MiB stream next to a plain zlib inflate loop and
// a plain ISA-L inflate loop, both with 1 MiB buffers.

#include "BenchRatio.h"

#include "krcommon/CDataConsumerWithSimpleBuffer.h"
#include "krcommon/CZlibDecompressor.h"
#include "krcommon/DataTransfer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <isa-l/igzip_lib.h>
#define ZLIB_CONST
#include <zlib.h>

namespace {

// Each benchmark fails the run unless it inflates exactly this many bytes, and SetBytesProcessed
// counts this many per iteration, so throughput is reported in uncompressed bytes.
constexpr std::size_t PLAIN_SIZE = 64u * 1024 * 1024;
// Size of every input piece and output buffer in the two bare loops; it is also the transfer size
// handed to BufferedDataTransfer.
constexpr std::uint32_t PIECE = 1024 * 1024;

// The compressed stream, in memory; lent out 1 MiB at a time as a mapped file would be.
const std::string& Compressed()
{
    // Built once, on the first call, and shared by all three benchmarks, so each one inflates the
    // same compressed bytes.
    static const std::string s_strCompressed = [] {
        std::string strPlain(PLAIN_SIZE, '\0');
        std::uint32_t uiState = 1;
        for (std::size_t i = 0; i < PLAIN_SIZE; ++i)
        {
            uiState = uiState * 1664525u + 1013904223u;
            // Each byte is a character of the repeated 21-character phrase, raised by 0 or 1
            // according to bit 29 of the generator state.
            strPlain[i] = static_cast<char>("chunk archive record "[i % 21] + ((uiState >> 29) & 1));
        }
        // compressBound gives the largest possible output, so compress2 has room; compress2 writes
        // the real size back into uiSize, and the resize below trims the string to it.
        uLongf uiSize = compressBound(PLAIN_SIZE);
        std::string strOut(uiSize, '\0');
        compress2(reinterpret_cast<Bytef*>(strOut.data()), &uiSize, reinterpret_cast<const Bytef*>(strPlain.data()),
                  PLAIN_SIZE, 6);
        strOut.resize(uiSize);
        return strOut;
    }();
    return s_strCompressed;
}

// Lends the string in place: LockProducerBuffer clips the asked count to what remains, and
// UnlockProducerBuffer advances the offset by what was used. The string is held by reference, so
// it must outlive the producer, as the static in Compressed does.
class CMemoryProducer : public CDataProducer
{
public:
    explicit CMemoryProducer(const std::string& strData) : m_strData(strData) {}
    bool HasMoreData() override { return m_nOffset < m_strData.size(); }
    std::uint64_t GetBytesProduced() const override { return m_nOffset; }
    bool ProduceData(void*, std::uint32_t*) override { return false; }
    const void* LockProducerBuffer(std::uint32_t* pByteCount) override
    {
        *pByteCount = static_cast<std::uint32_t>(std::min<std::size_t>(*pByteCount, m_strData.size() - m_nOffset));
        return m_strData.data() + m_nOffset;
    }
    bool UnlockProducerBuffer(std::uint32_t bytesProduced) override
    {
        m_nOffset += bytesProduced;
        return true;
    }
    bool IsProducerBufferLocked() const override { return false; }

private:
    const std::string& m_strData;
    std::size_t m_nOffset = 0;
};

// Adds up the byte counts and keeps none of the data, so no output copy enters the timing.
class CDiscardConsumer : public CDataConsumerWithSimpleBuffer
{
public:
    std::uint64_t GetBytesConsumed() const override { return m_uiCount; }
    bool ConsumeData(const void*, std::uint32_t byteCount) override
    {
        m_uiCount += byteCount;
        return true;
    }

private:
    std::uint64_t m_uiCount = 0;
};

void InflateOurs(benchmark::State& state)
{
    for (auto _ : state)
    {
        CMemoryProducer input(Compressed());
        CDiscardConsumer output;
        CZlibDecompressor inflater;
        std::uint64_t uiMoved = 0;
        // Any of three failures skips the run: the start fails, the transfer fails, or the moved
        // count differs from PLAIN_SIZE.
        if (!inflater.StartDecompression(&input) ||
            !BufferedDataTransfer(&inflater, &output, LOCK_CONSUMER_BUFFERS, PIECE, &uiMoved) || uiMoved != PLAIN_SIZE)
            state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PLAIN_SIZE));
}

void InflateBare(benchmark::State& state)
{
    std::vector<unsigned char> vecOut(PIECE);
    const std::string& strIn = Compressed();
    for (auto _ : state)
    {
        // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default
        // allocator.
        z_stream zStream {};
        inflateInit(&zStream);
        std::size_t nOffset = 0;
        std::size_t nTotal = 0;
        int nResult = Z_OK;
        while (nResult != Z_STREAM_END)
        {
            // Refill only once zlib has taken all of the current input; the next piece starts
            // where the previous one ended.
            if (zStream.avail_in == 0)
            {
                const std::size_t nIn = std::min<std::size_t>(PIECE, strIn.size() - nOffset);
                zStream.next_in = reinterpret_cast<const Bytef*>(strIn.data() + nOffset);
                zStream.avail_in = static_cast<uInt>(nIn);
                nOffset += nIn;
            }
            zStream.next_out = vecOut.data();
            zStream.avail_out = PIECE;
            nResult = inflate(&zStream, Z_NO_FLUSH);
            if (nResult != Z_OK && nResult != Z_STREAM_END)
                break;
            // Bytes written this pass are PIECE minus the unused space, so avail_out 0 counts the
            // full 1 MiB.
            nTotal += PIECE - zStream.avail_out;
        }
        inflateEnd(&zStream);
        if (nTotal != PLAIN_SIZE)
            state.SkipWithError("inflate failed");
        // Keeps the writes into the output buffer from being treated as unused.
        benchmark::DoNotOptimize(vecOut.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PLAIN_SIZE));
}

void InflateBareIsal(benchmark::State& state)
{
    std::vector<std::uint8_t> vecOut(PIECE);
    const std::string& strIn = Compressed();
    for (auto _ : state)
    {
        inflate_state isalState;
        isal_inflate_init(&isalState);
        // ISAL_ZLIB makes ISA-L expect the zlib header and trailer that compress2 writes.
        isalState.crc_flag = ISAL_ZLIB;
        std::size_t nOffset = 0;
        std::size_t nTotal = 0;
        // Loops until ISA-L reports its final block finished; any other return ends the loop
        // early, and the byte count check then reports the failure.
        while (isalState.block_state != ISAL_BLOCK_FINISH)
        {
            if (isalState.avail_in == 0)
            {
                const std::size_t nIn = std::min<std::size_t>(PIECE, strIn.size() - nOffset);
                // next_in is a non-const pointer, so the const string data needs a cast.
                isalState.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(strIn.data() + nOffset));
                isalState.avail_in = static_cast<std::uint32_t>(nIn);
                nOffset += nIn;
            }
            isalState.next_out = vecOut.data();
            isalState.avail_out = PIECE;
            if (isal_inflate(&isalState) != ISAL_DECOMP_OK)
                break;
            nTotal += PIECE - isalState.avail_out;
        }
        if (nTotal != PLAIN_SIZE)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(vecOut.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PLAIN_SIZE));
}

} // namespace

// Each benchmark runs five repetitions of at least one second each, timed by wall clock, and
// reports only the aggregates across them.
BENCHMARK(InflateBareIsal)->Name("Inflate64MiB/bare_isal")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(InflateBare)->Name("Inflate64MiB/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(InflateOurs)->Name("Inflate64MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);

BENCH_RATIO_MAIN()
