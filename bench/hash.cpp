// HashFile on a 256 MiB file next to OpenSSL's EVP SHA-256 over the same file read with read().

#include "BareSha256.h"
#include "BenchRatio.h"

#include "krcommon/CSHA256Hasher.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

// 268435456 bytes; also the byte count each iteration reports.
constexpr std::size_t FILE_SIZE = 256u * 1024 * 1024;

const std::string& TestFile()
{
    // Built on first call: one 1 MiB block whose bytes come from multiplying each index and
    // shifting, written 256 times.
    static const benchratio::TempBenchFile s_file("qm-bench-hash-", [](std::ofstream& file) {
        std::vector<char> vecBlock(1024 * 1024);
        for (std::size_t i = 0; i < vecBlock.size(); ++i)
            vecBlock[i] = static_cast<char>(i * 2654435761u >> 13);
        for (std::size_t nWritten = 0; nWritten < FILE_SIZE; nWritten += vecBlock.size())
            file.write(vecBlock.data(), static_cast<std::streamsize>(vecBlock.size()));
    });
    return s_file.Path();
}

void HashFileOurs(benchmark::State& state)
{
    // The path is converted once, outside the timed loop.
    const CKRString strPath {std::string_view(TestFile())};
    for (auto _ : state)
    {
        CKRString strHash;
        if (!CSHA256Hasher::HashFile(strPath, strHash))
            state.SkipWithError("HashFile failed");
        // Keeps the hash from being optimised away.
        benchmark::DoNotOptimize(strHash);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_SIZE));
}

void HashFileBare(benchmark::State& state)
{
    std::vector<unsigned char> vecBuffer(1024 * 1024);
    for (auto _ : state)
    {
        // Reuses one 1 MiB buffer across iterations, so allocation is not timed.
        benchratio::BareSha256File(TestFile().c_str(), vecBuffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_SIZE));
}

} // namespace

BENCHMARK(HashFileBare)->Name("HashFile256MiB/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(HashFileOurs)->Name("HashFile256MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);

// TestFile as setup writes the file before any timing starts.
BENCH_RATIO_MAIN_WITH_SETUP(TestFile)
