// Reading and writing a 256 MiB file through the mapped-file stream, against plain read() and
// write() of the same file from the page cache. Every variant touches every byte.

#include "krcommon/CMemMapFileStream.h"
#include "krcommon/kr_fs.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Times reading and writing one large file through CMemMapFileStream against plain open, read and
// write, moving 1 MiB pieces. The read cases share one file that ReadFile builds on first use
// inside a static temporary folder. Each read case folds every 8-byte word into an XOR checksum
// handed to DoNotOptimize, so the bytes must really be loaded. The write cases recreate their own
// file on each iteration and remove it after the loop, and every case reports iterations times
// FILE_SIZE as bytes processed.
constexpr std::uint64_t FILE_SIZE = 256ull * 1024 * 1024;
// FILE_SIZE is an exact multiple of PIECE (256 pieces), so the write loops always end on FILE_SIZE
// with no partial piece.
constexpr std::uint32_t PIECE = 1024 * 1024;

// A temporary folder holding the test file, removed at exit.
using BenchFolder = TempDir;

const BenchFolder& Folder()
{
    static const BenchFolder s_folder;
    return s_folder;
}

// XORs whole 8-byte words only: a tail shorter than 8 bytes is ignored, e.g. nSize 13 folds bytes
// 0 to 7. memcpy reads each word without an aligned load.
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

// The file to read, written once and read once so it sits in the page cache.
const std::filesystem::path& ReadFile()
{
    // The lambda runs once, on the first call, as a static local's initializer; later calls return
    // the same path. Piece k is filled with the byte value k, cut to an unsigned char, so the
    // pieces differ.
    static const std::filesystem::path s_path = [] {
        const std::filesystem::path path = Folder() / "read.bin";
        const int nFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<char> vecPiece(PIECE);
        for (std::uint64_t uiDone = 0; uiDone < FILE_SIZE; uiDone += PIECE)
        {
            std::memset(vecPiece.data(), static_cast<int>(uiDone / PIECE), PIECE);
            // A short write aborts, since the read cases would otherwise time a file smaller than
            // FILE_SIZE.
            if (::write(nFd, vecPiece.data(), PIECE) != PIECE)
                std::abort();
        }
        ::close(nFd);
        return path;
    }();
    return s_path;
}

CKRString Name(const std::filesystem::path& path)
{
    return fs_path_text(path);
}

void BM_ReadPlain(benchmark::State& state)
{
    std::vector<char> vecBuffer(PIECE);
    for (auto _ : state)
    {
        // The file is opened anew on each iteration, so open and close are timed here just as the
        // stream's Open is in BM_ReadStream.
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

// Argument 0: copies into a buffer with ProduceData; 1: reads the mapped window through locks.
void BM_ReadStream(benchmark::State& state)
{
    const bool bLock = state.range(0) == 1;
    std::vector<char> vecBuffer(PIECE);
    for (auto _ : state)
    {
        CMemMapFileStream stream;
        if (!stream.Open(Name(ReadFile())))
            state.SkipWithError("open failed");
        std::uint64_t uiSum = 0;
        while (stream.HasMoreData())
        {
            std::uint32_t uiCount = PIECE;
            const void* pv = vecBuffer.data();
            // In lock mode pv becomes the stream's window and uiCount its length; in copy mode pv
            // stays on vecBuffer, which ProduceData fills. A null window or a false return ends
            // the file.
            if (bLock ? (pv = stream.LockProducerBuffer(&uiCount)) == nullptr
                      : !stream.ProduceData(vecBuffer.data(), &uiCount))
                break;
            uiSum ^= Checksum(pv, uiCount);
            // Each locked window is given back with the count just checksummed before the next
            // lock.
            if (bLock)
                stream.UnlockProducerBuffer(uiCount);
        }
        benchmark::DoNotOptimize(uiSum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_SIZE));
}

void BM_WritePlain(benchmark::State& state)
{
    const std::filesystem::path path = Folder() / "write-plain.bin";
    std::vector<char> vecPiece(PIECE, 'w');
    for (auto _ : state)
    {
        // O_TRUNC empties the file on each iteration, so every pass writes all FILE_SIZE bytes
        // anew.
        const int nFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (std::uint64_t uiDone = 0; uiDone < FILE_SIZE; uiDone += PIECE)
            if (::write(nFd, vecPiece.data(), PIECE) != PIECE)
                state.SkipWithError("write failed");
        ::close(nFd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_SIZE));
    std::filesystem::remove(path);
}

void BM_WriteStream(benchmark::State& state)
{
    const std::filesystem::path path = Folder() / "write-stream.bin";
    std::vector<char> vecPiece(PIECE, 'w');
    for (auto _ : state)
    {
        CMemMapFileStream stream;
        // The stream is opened on a new file and closed on each iteration, so every pass maps and
        // writes the whole file again.
        if (!stream.Open(Name(path), CMemMapFile::FLAG_WRITE_NEW_FILE))
            state.SkipWithError("open failed");
        for (std::uint64_t uiDone = 0; uiDone < FILE_SIZE; uiDone += PIECE)
            if (!stream.ConsumeData(vecPiece.data(), PIECE))
                state.SkipWithError("write failed");
        stream.Close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_SIZE));
    std::filesystem::remove(path);
}
} // namespace

BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arg(0) and Arg(1) register the copy and lock variants as two separate cases.
BENCHMARK(BM_ReadStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteStream)->Unit(benchmark::kMillisecond)->UseRealTime();
