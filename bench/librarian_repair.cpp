// A repair scan of an intact installed product (the repair reaching FINISHED with a zero cost,
// the page cache warm) next to `sha256sum` and next to OpenSSL's SHA-256 over read() of the same
// files. The product, a few hundred MiB of many small files and some large ones, is installed
// once by the librarian program from the test warehouse and nginx, so its chunks.xml hold the
// hashes the librarian wrote. The repair is timed twice: through the program over its port, as a
// client sees it (the program's main pass lasts at least 100 ms, so the repair's steps from one
// pass to the next cost whole passes), and as the repair plan stepped in-process without that
// pause (the scan's own work: warehouse answers, chunk lists, folder walk, hashing). The program
// takes the librarian's fixed port: where other programs may hold it, run the benchmark in a
// network namespace of its own (unshare -n, with the loopback interface up).

#include "BareSha256.h"
#include "BenchRatio.h"
#include "LibrarianBenchPeers.h"

#include "krcommon/CLoggerImpl.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan_RepairProduct.h"
#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/services/CContentLocator.h"


#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* PRODUCT = "prod";

[[noreturn]] void Fail(const std::string& strWhy)
{
    std::fprintf(stderr, "librarian_repair: %s\n", strWhy.c_str());
    std::exit(1);
}

// Chunks of generated files, each chunk's files of one size, cycling through the sizes.
MadeLayer MakeLayer(const std::string& strName, unsigned uSeed, int nChunks, int nFilesPerChunk,
                    const std::vector<std::size_t>& vecSizes)
{
    MadeLayer layer;
    layer.strName = strName;
    for (int n = 0; n < nChunks; ++n)
        layer.vecChunks.push_back(ContentMaker::GenerateChunk(uSeed * 1000u + static_cast<unsigned>(n) + 1u,
                                                              nFilesPerChunk,
                                                              vecSizes[static_cast<std::size_t>(n) % vecSizes.size()]));
    ContentMaker::FinishLayer(layer);
    return layer;
}

// The shared peers and program, the installed product's files, and the in-process librarian
// once the program has ended.
class RepairBench
{
public:
    ~RepairBench()
    {
        m_spLibrarian.reset();
        m_peers.StopProgram();
    }

    fs::path ProductDir() const { return m_peers.ProductDir(PRODUCT); }
    const std::vector<std::string>& Files() const { return m_vecFiles; }
    const std::vector<std::string>& RelativeFiles() const { return m_vecRelative; }
    std::uint64_t Bytes() const { return m_uBytes; }
    int WarehousePort() { return m_peers.Warehouse().Port(); }

    // Many small files, some of a MiB and a few large ones: about 285 MiB in 10000 files,
    // installed by the program. QM_BENCH_LARGE_MIB sets the size of the four large files (48 by
    // default), to show how the fixed cost of the program's passes weighs on a larger product.
    void Install()
    {
        const char* szLargeMiB = std::getenv("QM_BENCH_LARGE_MIB");
        const unsigned uLargeMiB = szLargeMiB ? static_cast<unsigned>(std::strtoul(szLargeMiB, nullptr, 10)) : 48u;
        if (!m_peers.Start())
            Fail(m_peers.Error());
        std::vector<MadeLayer> vecLayers;
        vecLayers.push_back(MakeLayer("small", 1, 50, 200, {512, 2048, 4096, 8192, 16384}));
        vecLayers.push_back(MakeLayer("medium", 2, 8, 4, {1024 * 1024}));
        vecLayers.push_back(MakeLayer("large", 3, 4, 1, {(uLargeMiB ? uLargeMiB : 48u) * 1024u * 1024u}));
        m_peers.Publish(PRODUCT, POINTER, vecLayers);
        for (const MadeLayer& rLayer : vecLayers)
            for (const MadeChunk& rChunk : rLayer.vecChunks)
                for (const MadeFile& rFile : rChunk.vecFiles)
                {
                    const std::string strRelative = rLayer.strHash.substr(0, 32) + "/" + rFile.strPath;
                    m_vecRelative.push_back(strRelative);
                    m_vecFiles.push_back((ProductDir() / strRelative).native());
                    m_uBytes += rFile.strContent.size();
                }
        double dSeconds = 0;
        if (!m_peers.StartProgram(QM_CONTENT_LIBRARIAN_PROGRAM) || !m_peers.Install(POINTER, dSeconds))
            Fail("install: " + m_peers.Error());
        // The program ends after 30 s without a message; each repair starts its own.
        m_peers.StopProgram();
    }

    // The repair petition through a fresh program (its change plans, finished ones too, live
    // until it ends: a second repair would find the first FINISHED); seconds from the petition
    // to FINISHED, or a negative count when it ends otherwise.
    double RepairThroughProgram()
    {
        if (!m_peers.StartProgram(QM_CONTENT_LIBRARIAN_PROGRAM))
            Fail(m_peers.Error());
        const CCWConnectData objConnect = m_peers.ConnectData();
        CChangePlanStatus objStatus;
        const Clock::time_point timeStart = Clock::now();
        const bool bFinished = m_peers.Follow(
            [&](CLibrarianSocketClient& rClient, std::int32_t& rnToken)
            { return rClient.PetitionAuthorizeRepairProduct(&rnToken, CKRString(PRODUCT), objConnect); },
            CHANGE_STATE_FINISHED, &objStatus);
        const double dSeconds = std::chrono::duration<double>(Clock::now() - timeStart).count();
        m_peers.StopProgram();
        return bFinished && objStatus.GetCost() == CChangeCost() ? dSeconds : -1;
    }

    // The in-process librarian over the same content folder; the program must have ended.
    CContentLibrarian& Librarian()
    {
        if (!m_spLibrarian)
        {
            CProcessSettings::Apply(CProcessSettings::ForProgram(CProcessSettings::PROGRAM_LIBRARIAN));
            // The HTTP toolkit finds the CA beside the program.
            const fs::path pathProgram = m_peers.Dir() / "program";
            fs::create_directories(pathProgram);
            fs::copy_file(m_peers.CAFile(), pathProgram / "ca-cert.pem", fs::copy_options::overwrite_existing);
            CProcessSettings::SetProgramFolder(CKRString(std::string_view(pathProgram.native())));
            m_spLibrarian = CContentLibrarian::Create(
                CContentLocator(CKRString(std::string_view(m_peers.ContentDir().native()))));
            if (!m_spLibrarian)
                Fail("no in-process librarian");
        }
        return *m_spLibrarian;
    }

private:
    static constexpr const char* POINTER = "demo";

    benchpeers::LibrarianBenchPeers m_peers;
    std::shared_ptr<CContentLibrarian> m_spLibrarian;
    std::vector<std::string> m_vecFiles;    // full paths, for OpenSSL
    std::vector<std::string> m_vecRelative; // below the product folder, for sha256sum
    std::uint64_t m_uBytes = 0;
};

std::unique_ptr<RepairBench> g_spBench;

// The repair petition through the program: petition to FINISHED.
void RepairProgram(benchmark::State& state)
{
    for (auto _ : state)
    {
        const double dSeconds = g_spBench->RepairThroughProgram();
        if (dSeconds < 0)
        {
            state.SkipWithError("the repair did not finish with a zero cost");
            break;
        }
        state.SetIterationTime(dSeconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_spBench->Bytes()));
}

// The repair plan in-process, stepped as the main pass steps it but without the pass's pause.
void RepairPlan(benchmark::State& state)
{
    RepairBench& rBench = *g_spBench;
    CContentLibrarian& rLibrarian = rBench.Librarian();
    for (auto _ : state)
    {
        const Clock::time_point timeStart = Clock::now();
        const auto spPlan = CLibrarianChangePlan_RepairProduct::Create(&rLibrarian, CKRString("127.0.0.1"),
                                                                      rBench.WarehousePort(), CKRString(PRODUCT));
        if (!spPlan)
            Fail("no repair plan");
        while (spPlan->GetChangeState() != CHANGE_STATE_FINISHED && spPlan->GetChangeState() != CHANGE_STATE_ERROR)
        {
            if (!spPlan->Execute())
                spPlan->SetStatus(CHANGE_STATE_ERROR);
            if (spPlan->GetChangeState() != CHANGE_STATE_FINISHED)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const Clock::time_point timeEnd = Clock::now();
        if (spPlan->GetChangeState() != CHANGE_STATE_FINISHED || !(spPlan->GetStatus().GetCost() == CChangeCost()))
        {
            state.SkipWithError("the repair plan did not finish with a zero cost");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(timeEnd - timeStart).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rBench.Bytes()));
}

// `sha256sum` over every file, one process, from the product folder.
void Sha256sum(benchmark::State& state)
{
    const RepairBench& rBench = *g_spBench;
    std::vector<char*> vecArgs;
    static char s_szProgram[] = "sha256sum";
    static char s_szEnd[] = "--";
    vecArgs.push_back(s_szProgram);
    vecArgs.push_back(s_szEnd);
    for (const std::string& strFile : rBench.RelativeFiles())
        vecArgs.push_back(const_cast<char*>(strFile.c_str()));
    vecArgs.push_back(nullptr);
    const std::string strDir = rBench.ProductDir().native();
    for (auto _ : state)
    {
        const Clock::time_point timeStart = Clock::now();
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            const int nNull = ::open("/dev/null", O_WRONLY);
            ::dup2(nNull, STDOUT_FILENO);
            if (::chdir(strDir.c_str()) != 0)
                ::_exit(126);
            ::execvp("sha256sum", vecArgs.data());
            ::_exit(127);
        }
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        const Clock::time_point timeEnd = Clock::now();
        if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
        {
            state.SkipWithError("sha256sum failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(timeEnd - timeStart).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rBench.Bytes()));
}

// OpenSSL's SHA-256 over read() of every file, one after another.
void OpenSslLoop(benchmark::State& state)
{
    const RepairBench& rBench = *g_spBench;
    std::vector<unsigned char> vecBuffer(1024 * 1024);
    for (auto _ : state)
    {
        const Clock::time_point timeStart = Clock::now();
        for (const std::string& strFile : rBench.Files())
            benchratio::BareSha256File(strFile.c_str(), vecBuffer);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - timeStart).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rBench.Bytes()));
}

void Setup()
{
    static CLoggerImpl s_logger;
    g_spBench = std::make_unique<RepairBench>();
    g_spBench->Install();
    std::printf("product: %zu files, %.1f MiB\n", g_spBench->Files().size(),
                static_cast<double>(g_spBench->Bytes()) / (1024.0 * 1024.0));
    std::atexit([] { g_spBench.reset(); });
}

// Each run is timed by itself (a program start, a fork, stay outside); the medians of three
// repetitions are compared.
void Timed(benchmark::internal::Benchmark* pBenchmark)
{
    pBenchmark->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(3);
    pBenchmark->ReportAggregatesOnly(true);
}

} // namespace

// Ours twice, each case beside both bare loops measured just before it: the ratios pair
// "<case>/ours" with "<case>/bare_sha256sum" and "<case>/bare_openssl".
BENCHMARK(Sha256sum)->Name("repair_program/bare_sha256sum")->Apply(Timed);
BENCHMARK(OpenSslLoop)->Name("repair_program/bare_openssl")->Apply(Timed);
BENCHMARK(RepairProgram)->Name("repair_program/ours")->Apply(Timed);
BENCHMARK(Sha256sum)->Name("repair_plan/bare_sha256sum")->Apply(Timed);
BENCHMARK(OpenSslLoop)->Name("repair_plan/bare_openssl")->Apply(Timed);
BENCHMARK(RepairPlan)->Name("repair_plan/ours")->Apply(Timed);

BENCH_RATIO_MAIN_WITH_SETUP(Setup)
