// The hashed diff of an intact layer next to OpenSSL's EVP SHA-256 over the same files read with
// read() from the page cache: a layer of a few large files and a layer of many small ones.

#include "BareSha256.h"
#include "BenchRatio.h"

#include "krcommon/CSHA256Hasher.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"
#include "quillmoor/model/CLayer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct BenchLayer
{
    fs::path pathDir;
    std::vector<std::string> vecPaths; // full paths, for the bare side
    std::shared_ptr<CLayer> spLayer;
    std::shared_ptr<CLayer> spDiskLayer;
};

// The bench's folder below the system's temporary folder, removed when the program ends.
struct BenchRoot
{
    BenchRoot() : path(fs::temp_directory_path() / ("qm-bench-layer-diff-" + std::to_string(::getpid()))) {}
    ~BenchRoot()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

BenchRoot& Root()
{
    static BenchRoot s_root;
    return s_root;
}

// nFiles files of uSize bytes, nPerChunk to a chunk and nPerFolder to a folder, listed by the
// warehouse layer and recorded with their hashes by the disk layer, so every file is hashed.
BenchLayer MakeLayer(const std::string& strName, int nFiles, std::size_t uSize, int nPerChunk, int nPerFolder)
{
    BenchLayer objLayer;
    objLayer.pathDir = Root().path / strName;
    const CKRString strDir {std::string_view(objLayer.pathDir.native())};
    objLayer.spLayer = CLayer::Create(strDir, CKRString(std::string(64, 'a')));
    objLayer.spDiskLayer = CLayer::Create(strDir, CKRString(std::string(64, 'a')));
    std::vector<char> vecData(uSize);
    std::shared_ptr<CChunk> spChunk;
    for (int n = 0; n < nFiles; ++n)
    {
        const std::string strRelative = "d" + std::to_string(n / nPerFolder) + "/f" + std::to_string(n) + ".bin";
        const fs::path pathFile = objLayer.pathDir / strRelative;
        fs::create_directories(pathFile.parent_path());
        for (std::size_t i = 0; i < vecData.size(); ++i)
            vecData[i] = static_cast<char>((i + static_cast<std::size_t>(n)) * 2654435761u >> 13);
        std::ofstream(pathFile, std::ios::binary).write(vecData.data(), static_cast<std::streamsize>(uSize));
        CKRString strHash;
        CSHA256Hasher::HashFile(CKRString(std::string_view(pathFile.native())), strHash);
        if (n % nPerChunk == 0)
        {
            spChunk = CChunk::Create();
            spChunk->SetHash(CKRString("chunk" + std::to_string(n)));
            objLayer.spLayer->AddChunk(spChunk);
            objLayer.spDiskLayer->AddChunk(spChunk);
        }
        spChunk->AddFile(CKRString(strRelative), strHash, uSize);
        objLayer.vecPaths.push_back(pathFile.native());
    }
    return objLayer;
}

std::vector<BenchLayer>& Layers()
{
    static std::vector<BenchLayer> s_vecLayers;
    return s_vecLayers;
}

void DiffOurs(benchmark::State& state)
{
    const BenchLayer& rLayer = Layers()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state)
    {
        const auto spDiff = CLayerDiff::Create(rLayer.spLayer, rLayer.spDiskLayer, true, false);
        if (!spDiff || spDiff->HasDifferences())
            state.SkipWithError("the layer did not diff as intact");
        benchmark::DoNotOptimize(spDiff);
    }
}

void DiffBare(benchmark::State& state)
{
    const BenchLayer& rLayer = Layers()[static_cast<std::size_t>(state.range(0))];
    std::vector<unsigned char> vecBuffer(1024 * 1024);
    for (auto _ : state)
    {
        for (const std::string& strPath : rLayer.vecPaths)
        {
            benchratio::BareSha256File(strPath.c_str(), vecBuffer);
        }
    }
}

void Setup()
{
    Layers().push_back(MakeLayer("large", 4, 64u * 1024 * 1024, 1, 4));
    Layers().push_back(MakeLayer("small", 30000, 1024, 100, 300));
}

} // namespace

BENCHMARK(DiffOurs)->Name("layer_diff_large/ours")->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(DiffBare)->Name("layer_diff_large/bare")->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(DiffOurs)->Name("layer_diff_small/ours")->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(DiffBare)->Name("layer_diff_small/bare")->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5);

BENCH_RATIO_MAIN_WITH_SETUP(Setup)
