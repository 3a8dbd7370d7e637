// Packing a 64 MiB folder (a few large files and many small ones, text-like and random) into the
// failed-save format, against a bare loop that walks the same folder and writes the same records
// with libbz2 streams of block size 9 and write(); then unpacking that stream into a new folder,
// against bare libbz2 decompression into files with write(). The folder is made before anything
// is timed and removed when the program ends.

#include "BenchRatio.h"

#include "krcommon/CMemMapFileStream.h"
#include "quillmoor/pocket/CFileCompressor.h"

#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Four large files of 12 MiB make 48 MiB; with the 1024 small files of 16 KiB (16 MiB) the folder
// holds 64 MiB of content in all.
constexpr std::size_t LARGE_FILE_SIZE = 12 * 1024 * 1024; // 4 of them: 48 MiB
constexpr std::size_t SMALL_FILE_SIZE = 16 * 1024;        // 1024 of them: 16 MiB
constexpr int SMALL_FILE_COUNT = 1024;
// Buffer size for every bare read, bzip2 output chunk and stream read below: 1 MiB.
constexpr std::size_t PIECE = 1024 * 1024;

// Filled once by Setup, then read by each benchmark and by Cleanup at exit.
struct Paths
{
    fs::path pathRoot;
    fs::path pathTree;
    fs::path pathStream;
    // Sum of the uncompressed file sizes Setup writes (67108864 bytes); every benchmark reports
    // its throughput against this, not against the compressed stream.
    std::uint64_t uTotalBytes = 0;
};

// A function-local static, so the same Paths is built on first call and shared by Setup, the
// benchmarks and Cleanup.
Paths& Bench()
{
    static Paths s_paths;
    return s_paths;
}

// Content depends only on the seed, so each run writes the same bytes. In random mode each step
// adds one byte taken from the engine. In text mode it adds a word and a lowercase letter, such as
// "lamp\n" then 'q'. The loop can overshoot nSize by up to 8 bytes ("harbor " plus a letter),
// which the reserve of nSize + 16 covers.
std::string MakeContent(unsigned uSeed, std::size_t nSize, bool bRandom)
{
    static const char* const s_aszWords[] = {"save ", "pocket ", "layer ", "quill ", "moor ", "harbor ",
                                             "light ", "keeper ", "stairs ", "lamp\n", "rope ", "map "};
    std::minstd_rand engine(uSeed);
    std::string strContent;
    strContent.reserve(nSize + 16);
    while (strContent.size() < nSize)
    {
        if (bRandom)
            strContent += static_cast<char>(engine());
        else
        {
            strContent += s_aszWords[engine() % 12];
            strContent += static_cast<char>('a' + engine() % 26);
        }
    }
    // Trims the overshoot so the string is exactly nSize bytes.
    strContent.resize(nSize);
    return strContent;
}

void WriteWhole(const fs::path& path, const std::string& strData)
{
    // One write call; the program aborts if open fails or the write is short, so Setup never
    // leaves a partly written file behind unnoticed.
    const int nFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (nFd < 0 || ::write(nFd, strData.data(), strData.size()) != static_cast<ssize_t>(strData.size()))
        std::abort();
    ::close(nFd);
}

void Setup()
{
    Paths& rPaths = Bench();
    // The process id in the folder name keeps two runs at once from sharing a folder.
    rPaths.pathRoot = fs::temp_directory_path() / ("qm-bench-failed-save-" + std::to_string(::getpid()));
    rPaths.pathTree = rPaths.pathRoot / "tree";
    rPaths.pathStream = rPaths.pathRoot / "stream.dat";
    for (int i = 0; i < 4; ++i)
    {
        fs::create_directories(rPaths.pathTree / "large");
        // Seeds 0 to 3; odd i gives random content, so file1 and file3 are random and file0 and
        // file2 are text-like.
        WriteWhole(rPaths.pathTree / "large" / ("file" + std::to_string(i)), MakeContent(i, LARGE_FILE_SIZE, i % 2 == 1));
        rPaths.uTotalBytes += LARGE_FILE_SIZE;
    }
    for (int i = 0; i < SMALL_FILE_COUNT; ++i)
    {
        // i % 16 spreads the 1024 files over 16 folders of 64 each; seeds start at 100 so none
        // repeats a large file's seed.
        const fs::path pathFolder = rPaths.pathTree / "small" / std::to_string(i % 16);
        fs::create_directories(pathFolder);
        WriteWhole(pathFolder / ("f" + std::to_string(i)), MakeContent(100 + i, SMALL_FILE_SIZE, i % 2 == 1));
        rPaths.uTotalBytes += SMALL_FILE_SIZE;
    }
    // The stream both unpacking sides read.
    CMemMapFileStream output(CKRString(rPaths.pathStream.string()), CMemMapFile::FLAG_WRITE_NEW_FILE);
    // Abort, because both unpacking benchmarks read this stream and cannot run without it.
    if (!CFileCompressor::CompressFilesInDir(CKRString(rPaths.pathTree.string()), &output) || !output.Close())
        std::abort();
}

// A global, so its destructor runs when the program ends; the empty check skips removal if Setup
// never set pathRoot.
struct Cleanup
{
    ~Cleanup()
    {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        if (!Bench().pathRoot.empty())
            fs::remove_all(Bench().pathRoot, ec);
    }
} g_cleanup;

bool WriteAll(int nFd, const void* pvData, std::size_t nCount)
{
    const char* p = static_cast<const char*>(pvData);
    // write may take fewer bytes than asked, so the loop resumes from where it stopped: a 1 MiB
    // request that writes 600 KiB goes on with the remaining 424 KiB. A zero or negative result
    // ends it with false.
    while (nCount > 0)
    {
        const ssize_t nWritten = ::write(nFd, p, nCount);
        if (nWritten <= 0)
            return false;
        p += nWritten;
        nCount -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

void PackOurs(benchmark::State& state)
{
    const fs::path pathOut = Bench().pathRoot / "ours.dat";
    for (auto _ : state)
    {
        // FLAG_WRITE_NEW_FILE with the same path each iteration replaces the previous iteration's
        // output.
        CMemMapFileStream output(CKRString(pathOut.string()), CMemMapFile::FLAG_WRITE_NEW_FILE);
        if (!CFileCompressor::CompressFilesInDir(CKRString(Bench().pathTree.string()), &output) || !output.Close())
            state.SkipWithError("CompressFilesInDir failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bench().uTotalBytes));
}

void PackBare(benchmark::State& state)
{
    const fs::path pathOut = Bench().pathRoot / "bare.dat";
    std::vector<char> vecIn(PIECE);
    std::vector<char> vecOut(PIECE);
    for (auto _ : state)
    {
        const int nOut = ::open(pathOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (const fs::directory_entry& rEntry : fs::recursive_directory_iterator(Bench().pathTree))
        {
            if (!rEntry.is_regular_file())
                continue;
            // Each record is a 32-bit path length, the path relative to the tree, the 32-bit file
            // size, a 32-bit zero and a bzip2 stream of the file, all in host byte order. For
            // "large/file0" the header is 4 + 11 + 4 + 4 = 23 bytes.
            const std::string strRelative = rEntry.path().lexically_relative(Bench().pathTree).string();
            const auto uPathLength = static_cast<std::uint32_t>(strRelative.size());
            const auto uSize = static_cast<std::uint32_t>(rEntry.file_size());
            const std::uint32_t uReserved = 0;
            WriteAll(nOut, &uPathLength, 4);
            WriteAll(nOut, strRelative.data(), strRelative.size());
            WriteAll(nOut, &uSize, 4);
            WriteAll(nOut, &uReserved, 4);
            bz_stream bzStream {};
            // Block size 9 (900 KB blocks), verbosity 0, work factor 0 (the library default); one
            // bzip2 stream for each file.
            BZ2_bzCompressInit(&bzStream, 9, 0, 0);
            const int nIn = ::open(rEntry.path().c_str(), O_RDONLY | O_CLOEXEC);
            int nAction = BZ_RUN;
            for (;;)
            {
                // New input is read only when the previous buffer is used up; a read of 0 (end of
                // file) or an error switches to BZ_FINISH, which is then repeated until bzip2
                // returns BZ_STREAM_END.
                if (nAction == BZ_RUN && bzStream.avail_in == 0)
                {
                    const ssize_t nRead = ::read(nIn, vecIn.data(), vecIn.size());
                    bzStream.next_in = vecIn.data();
                    bzStream.avail_in = static_cast<unsigned>(nRead > 0 ? nRead : 0);
                    if (nRead <= 0)
                        nAction = BZ_FINISH;
                }
                bzStream.next_out = vecOut.data();
                bzStream.avail_out = static_cast<unsigned>(vecOut.size());
                const int nResult = BZ2_bzCompress(&bzStream, nAction);
                // Whatever this call produced is written, which may be nothing while bzip2 is
                // still filling a block.
                WriteAll(nOut, vecOut.data(), vecOut.size() - bzStream.avail_out);
                if (nResult == BZ_STREAM_END)
                    break;
            }
            BZ2_bzCompressEnd(&bzStream);
            ::close(nIn);
        }
        ::close(nOut);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bench().uTotalBytes));
}

void UnpackOurs(benchmark::State& state)
{
    const fs::path pathTarget = Bench().pathRoot / "ours-out";
    for (auto _ : state)
    {
        // Reads the stream Setup made once, so no packing time is included.
        CMemMapFileStream input(CKRString(Bench().pathStream.string()));
        if (!CFileCompressor::DecompressFilesToDir(CKRString(pathTarget.string()), &input))
            state.SkipWithError("DecompressFilesToDir failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bench().uTotalBytes));
}

void UnpackBare(benchmark::State& state)
{
    const fs::path pathTarget = Bench().pathRoot / "bare-out";
    std::vector<char> vecOut(PIECE);
    for (auto _ : state)
    {
        // Both sides start from an existing folder, which is removed first.
        std::error_code ec;
        fs::remove_all(pathTarget, ec);
        fs::create_directories(pathTarget);
        const int nIn = ::open(Bench().pathStream.c_str(), O_RDONLY | O_CLOEXEC);
        // The whole stream is loaded into memory first, in 1 MiB reads; on a failed read nHave
        // stays at what arrived and only that much is parsed.
        const auto uStreamSize = static_cast<std::size_t>(fs::file_size(Bench().pathStream));
        std::vector<char> vecStream(uStreamSize);
        std::size_t nHave = 0;
        while (nHave < uStreamSize)
        {
            const ssize_t nRead = ::read(nIn, vecStream.data() + nHave, std::min(PIECE, uStreamSize - nHave));
            if (nRead <= 0)
                break;
            nHave += static_cast<std::size_t>(nRead);
        }
        ::close(nIn);
        std::size_t nAt = 0;
        // Walks records in the layout PackBare writes: path length at nAt, path at nAt + 4, size
        // after the path, then a 32-bit field that is skipped; the header is 12 + path length
        // bytes.
        while (nAt < nHave)
        {
            std::uint32_t uPathLength = 0;
            std::uint32_t uSize = 0;
            std::memcpy(&uPathLength, vecStream.data() + nAt, 4);
            const std::string strPath(vecStream.data() + nAt + 4, uPathLength);
            std::memcpy(&uSize, vecStream.data() + nAt + 4 + uPathLength, 4);
            nAt += 12 + uPathLength;
            const fs::path pathFile = pathTarget / strPath;
            fs::create_directories(pathFile.parent_path());
            const int nOut = ::open(pathFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            bz_stream bzStream {};
            BZ2_bzDecompressInit(&bzStream, 0, 0);
            bzStream.next_in = vecStream.data() + nAt;
            // The decompressor is given all remaining bytes (capped to fit avail_in); it stops at
            // the end of this file's bzip2 stream.
            bzStream.avail_in = static_cast<unsigned>(std::min<std::size_t>(nHave - nAt, 0x7FFFFFFF));
            int nResult = BZ_OK;
            while (nResult == BZ_OK)
            {
                bzStream.next_out = vecOut.data();
                bzStream.avail_out = static_cast<unsigned>(vecOut.size());
                nResult = BZ2_bzDecompress(&bzStream);
                WriteAll(nOut, vecOut.data(), vecOut.size() - bzStream.avail_out);
            }
            // next_in now points just past this file's stream, which is where the next record
            // starts; no compressed size is stored, so this is how the walk advances.
            nAt = static_cast<std::size_t>(bzStream.next_in - vecStream.data());
            BZ2_bzDecompressEnd(&bzStream);
            ::close(nOut);
            // Any result other than BZ_STREAM_END stops this iteration with an error.
            if (nResult != BZ_STREAM_END)
            {
                state.SkipWithError("bare decompression failed");
                break;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bench().uTotalBytes));
}

} // namespace

// One iteration per repetition with wall-clock time and only aggregates reported; packing repeats
// 3 times, unpacking 5, and the bare side is registered before ours in each pair.
BENCHMARK(PackBare)->Name("FailedSavePack64MiB/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(PackOurs)->Name("FailedSavePack64MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(UnpackBare)->Name("FailedSaveUnpack64MiB/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(UnpackOurs)->Name("FailedSaveUnpack64MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// Setup runs before any benchmark, so building the folder and the stream is never timed.
BENCH_RATIO_MAIN_WITH_SETUP(Setup)
