// Reading and writing a 256 MiB file through the file-window stream, against plain read() and
// write() of the same file. Every variant touches every byte. The file read is made before any
// timing and sits in the page cache; every written file is new on both sides, the old one
// removed outside the timing.

#include "BenchRatio.h"

#include "krcommon/CMemMapFileStream.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr std::uint64_t FILE_SIZE = 256ull * 1024 * 1024;
constexpr std::uint32_t PIECE = 1024 * 1024;

std::uint64_t Checksum(const void* pv, std::size_t nSize)
{
    std::uint64_t uiSum = 0;
    const auto* p = static_cast<const unsigned char*>(pv);
    for (std::size_t i = 0; i + 8 <= nSize; i += 8)
    {
        std::uint64_t uiWord;
        std::memcpy(&uiWord, p + i, 8);
        uiSum ^= uiWord;
    }
    return uiSum;
}

const std::string& ReadFile()
{
    static const benchratio::TempBenchFile s_file("qm-bench-memmap-read-", [](std::ofstream& file) {
        std::vector<char> vecPiece(PIECE);
        for (std::uint64_t uiDone = 0; uiDone < FILE_SIZE; uiDone += PIECE)
        {
            std::memset(vecPiece.data(), static_cast<int>(uiDone / PIECE), PIECE);
            file.write(vecPiece.data(), PIECE);
        }
    });
    return s_file.Path();
}

const std::string& WriteFile()
{
    static const benchratio::TempBenchFile s_file("qm-bench-memmap-write-", [](std::ofstream&) {});
    return s_file.Path();
}

void MakeFiles()
{
    ReadFile();
    // Read once, so both sides read from the page cache.
    std::vector<char> vecBuffer(PIECE);
    const int nFd = ::open(ReadFile().c_str(), O_RDONLY | O_CLOEXEC);
    while (::read(nFd, vecBuffer.data(), PIECE) > 0)
    {
    }
    ::close(nFd);
}

// The last output goes before the timing starts, so both sides create a new file.
void RemoveOutput(benchmark::State& state)
{
    state.PauseTiming();
    ::unlink(WriteFile().c_str());
    state.ResumeTiming();
}

void ReadBare(benchmark::State& state)
{
    std::vector<char> vecBuffer(PIECE);
    for (auto _ : state)
    {
        const int nFd = ::open(ReadFile().c_str(), O_RDONLY | O_CLOEXEC);
        std::uint64_t uiSum = 0;
        ssize_t nRead;
        while ((nRead = ::read(nFd, vecBuffer.data(), PIECE)) > 0)
            uiSum ^= Checksum(vecBuffer.data(), static_cast<std::size_t>(nRead));
        ::close(nFd);
        benchmark::DoNotOptimize(uiSum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_SIZE));
}

// bLock false: copies into a buffer with ProduceData; true: reads the window through locks.
template <bool bLock>
void ReadOurs(benchmark::State& state)
{
    std::vector<char> vecBuffer(PIECE);
    for (auto _ : state)
    {
        CMemMapFileStream stream;
        if (!stream.Open(CKRString(std::string_view(ReadFile()))))
            state.SkipWithError("open failed");
        std::uint64_t uiSum = 0;
        while (stream.HasMoreData())
        {
            std::uint32_t uiCount = PIECE;
            const void* pv = vecBuffer.data();
            if (bLock ? (pv = stream.LockProducerBuffer(&uiCount)) == nullptr
                      : !stream.ProduceData(vecBuffer.data(), &uiCount))
                break;
            uiSum ^= Checksum(pv, uiCount);
            if (bLock)
                stream.UnlockProducerBuffer(uiCount);
        }
        benchmark::DoNotOptimize(uiSum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_SIZE));
}

void WriteBare(benchmark::State& state)
{
    std::vector<char> vecPiece(PIECE, 'w');
    for (auto _ : state)
    {
        RemoveOutput(state);
        const int nFd = ::open(WriteFile().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        for (std::uint64_t uiDone = 0; uiDone < FILE_SIZE; uiDone += PIECE)
            if (::write(nFd, vecPiece.data(), PIECE) != PIECE)
                state.SkipWithError("write failed");
        ::close(nFd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_SIZE));
}

// bLock false: copies from a buffer with ConsumeData; true: fills the window through locks.
template <bool bLock>
void WriteOurs(benchmark::State& state)
{
    std::vector<char> vecPiece(PIECE, 'w');
    for (auto _ : state)
    {
        RemoveOutput(state);
        CMemMapFileStream stream;
        if (!stream.Open(CKRString(std::string_view(WriteFile())), CMemMapFile::FLAG_WRITE_NEW_FILE))
            state.SkipWithError("open failed");
        for (std::uint64_t uiDone = 0; uiDone < FILE_SIZE; uiDone += PIECE)
        {
            bool bWritten;
            if (bLock)
            {
                void* pv = stream.LockConsumerBuffer(PIECE);
                if (pv)
                    std::memcpy(pv, vecPiece.data(), PIECE);
                bWritten = pv && stream.UnlockConsumerBuffer(PIECE);
            }
            else
            {
                bWritten = stream.ConsumeData(vecPiece.data(), PIECE);
            }
            if (!bWritten)
                state.SkipWithError("write failed");
        }
        if (!stream.Close())
            state.SkipWithError("close failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_SIZE));
}

void Repeated(benchmark::internal::Benchmark* pBenchmark)
{
    pBenchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}
} // namespace

BENCHMARK(ReadBare)->Name("Read256MiB/bare")->Apply(Repeated);
BENCHMARK(ReadOurs<false>)->Name("Read256MiB/ours")->Apply(Repeated);
BENCHMARK(ReadBare)->Name("Read256MiBThroughLocks/bare")->Apply(Repeated);
BENCHMARK(ReadOurs<true>)->Name("Read256MiBThroughLocks/ours")->Apply(Repeated);
BENCHMARK(WriteBare)->Name("WriteNew256MiB/bare")->Apply(Repeated);
BENCHMARK(WriteOurs<false>)->Name("WriteNew256MiB/ours")->Apply(Repeated);
BENCHMARK(WriteBare)->Name("WriteNew256MiBThroughLocks/bare")->Apply(Repeated);
BENCHMARK(WriteOurs<true>)->Name("WriteNew256MiBThroughLocks/ours")->Apply(Repeated);

BENCH_RATIO_MAIN_WITH_SETUP(MakeFiles)
