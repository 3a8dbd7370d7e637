// A save beside the product of a 256 MiB save folder (a few large files and many small ones),
// timed from the extension's save being finished to the operation finished (the layer hashed,
// "chunks.xml" and "product_save.xml" written, the folder renamed under its hash), against
// OpenSSL SHA-256 over read() of the same files plus one rename. Between runs, untimed, the
// folder goes back where the extension wrote it.

#include "BareSha256.h"
#include "BenchRatio.h"

#include "quillmoor/model/CPlayableRef_Hash.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketOperSaveInProductSubDirectory.h"
#include "support/TempDir.h"
#include "support/peers/ContentMaker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The two groups give 192 + 64 = 256 MiB, which is 268,435,456 bytes. Setup sums this into
// uTotalBytes, and both benchmarks report it as bytes processed.
constexpr std::size_t LARGE_FILE_SIZE = 48 * 1024 * 1024; // 4 of them: 192 MiB
constexpr int LARGE_FILE_COUNT = 4;
constexpr std::size_t SMALL_FILE_SIZE = 16 * 1024; // 4096 of them: 64 MiB
constexpr int SMALL_FILE_COUNT = 4096;

// State shared by Setup and both benchmarks: the temporary root, the product's product.xml, the
// running playable's hash and the save folder's total size.
struct Paths
{
    TempDir dir; // removed when the program ends
    fs::path pathRoot;
    fs::path pathProductFile;
    fs::path pathSave; // where the extension wrote the save
    std::string strRunningHash;
    std::uint64_t uTotalBytes = 0;
};

// A function-local static, so every caller sees the one instance that Setup filled.
Paths& Bench()
{
    static Paths s_paths;
    return s_paths;
}

// Fills nSize bytes from a minstd_rand generator seeded with uSeed. Each file's content is
// therefore repeatable from run to run and differs between files with different seeds.
void WriteRandom(const fs::path& path, unsigned uSeed, std::size_t nSize)
{
    std::minstd_rand engine(uSeed);
    std::string strData(nSize, '\0');
    for (char& ch : strData)
        ch = static_cast<char>(engine());
    std::ofstream(path, std::ios::binary).write(strData.data(), static_cast<std::streamsize>(strData.size()));
}

void Setup()
{
    Paths& rPaths = Bench();
    rPaths.pathRoot = rPaths.dir.Path();
    const fs::path pathStaging = rPaths.pathRoot / "staging";
    fs::create_directories(pathStaging / "bin");
    std::ofstream(pathStaging / "bin" / "game") << "game";
    const MadeLayer base = ContentMaker::LayerFromFolder("base", pathStaging);
    const fs::path pathProduct = rPaths.pathRoot / "content" / "Prod";
    fs::create_directories(pathProduct);
    // The base layer's folder is named by the first 32 characters of its hash and sits beside the
    // product.xml written below.
    fs::rename(pathStaging, pathProduct / base.strHash.substr(0, 32));
    rPaths.pathProductFile = pathProduct / "product.xml";
    std::ofstream(rPaths.pathProductFile) << ContentMaker::ProductDocument("Prod", "1.0", {base});
    rPaths.strRunningHash = ContentMaker::PlayableHash("Prod", "1.0");

    // The folder the extension would have left under the product's temporary save layers. SaveOurs
    // and SaveBare both start from here.
    rPaths.pathSave = pathProduct / ".tempsavelayers" / "temp_save_layer_1";
    fs::create_directories(rPaths.pathSave / "large");
    // Seeds 1 to 4 for the large files and 100 to 4195 for the small ones give every file
    // different bytes.
    for (int i = 0; i < LARGE_FILE_COUNT; ++i)
    {
        WriteRandom(rPaths.pathSave / "large" / ("file" + std::to_string(i)), static_cast<unsigned>(i + 1),
                    LARGE_FILE_SIZE);
        rPaths.uTotalBytes += LARGE_FILE_SIZE;
    }
    for (int i = 0; i < SMALL_FILE_COUNT; ++i)
    {
        // Small files are spread over 64 subfolders by i % 64, 64 files each; for example, file
        // 130 lands in small/2.
        const fs::path pathFolder = rPaths.pathSave / "small" / std::to_string(i % 64);
        fs::create_directories(pathFolder);
        WriteRandom(pathFolder / ("f" + std::to_string(i)), static_cast<unsigned>(100 + i), SMALL_FILE_SIZE);
        rPaths.uTotalBytes += SMALL_FILE_SIZE;
    }
}


// The save operation at its writing step, the extension's work done.
class BenchSave : public CPocketOperSaveInProductSubDirectory
{
public:
    explicit BenchSave(const CRefPtr<CPocket>& spPocket)
        : CPocketOperSaveInProductSubDirectory(spPocket, PLAYABLE_TYPE_SAVE, CKRString("Bench"), CKRString("d"), -1, 0)
    {
        // Points the operation at the folder Setup wrote, as if the extension had just finished
        // writing it there.
        m_strTempSaveLayer = CKRString(Bench().pathSave.native());
        m_strParams = CKRString("p");
        m_nSaveState = 2;
    }
};

// A pocket on the product Setup made, with its running playable given by hash. One pocket serves
// every iteration of SaveOurs.
CRefPtr<CPocket> MakePocket()
{
    CPocket::Fields fields;
    fields.strProductFile = CKRString(Bench().pathProductFile.native());
    fields.spPlayableRef = CPlayableRef_Hash::Create(CKRString(Bench().strRunningHash));
    fields.strLocaleName = CKRString("en");
    return CRefPtr<CPocket>(new CPocket(fields));
}

// Puts the save folder back as the extension left it.
void Restore(const fs::path& pathMoved)
{
    // Removing the two written files before renaming back means the next iteration finds exactly
    // the files Setup made.
    fs::remove(pathMoved / "product_save.xml");
    fs::remove(pathMoved / "chunks.xml");
    fs::rename(pathMoved, Bench().pathSave);
}

void SaveOurs(benchmark::State& state)
{
    CProduct::ms_eSavesLocation = 4;
    const CRefPtr<CPocket> spPocket = MakePocket();
    for (auto _ : state)
    {
        auto* pOperation = new BenchSave(spPocket);
        // Perform is repeated while the status stays pending. A false return marks the benchmark
        // skipped and leaves the loop.
        while (pOperation->GetStatus() == OPER_STATUS_PENDING)
        {
            if (!pOperation->Perform())
            {
                state.SkipWithError("the save failed");
                break;
            }
        }
        // The restore runs with timing paused, so only the save itself is measured. An empty new
        // path leaves nothing to move back.
        state.PauseTiming();
        const fs::path pathMoved(pOperation->GetNewPlayablePath().View());
        pOperation->Release();
        if (!pathMoved.empty())
            Restore(pathMoved);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bench().uTotalBytes));
}

void SaveBare(benchmark::State& state)
{
    std::vector<unsigned char> vecBuffer(1024 * 1024);
    const fs::path pathMoved = Bench().pathRoot / "content" / "Prod" / ".savelayers-bare";
    for (auto _ : state)
    {
        // Hashes every regular file under the save folder through one reused 1 MiB buffer;
        // directories are only walked.
        for (const fs::directory_entry& rEntry : fs::recursive_directory_iterator(Bench().pathSave))
        {
            if (rEntry.is_regular_file())
                benchratio::BareSha256File(rEntry.path().c_str(), vecBuffer);
        }
        ::rename(Bench().pathSave.c_str(), pathMoved.c_str());
        // Moving the folder back is untimed, so the next iteration finds it at pathSave again.
        state.PauseTiming();
        ::rename(pathMoved.c_str(), Bench().pathSave.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bench().uTotalBytes));
}

} // namespace

// Three iterations in each of three repetitions, so each side processes the 256 MiB folder nine
// times.
BENCHMARK(SaveOurs)->Name("pocket_save_256MiB/ours")->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(SaveBare)->Name("pocket_save_256MiB/bare")->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

BENCH_RATIO_MAIN_WITH_SETUP(Setup)
