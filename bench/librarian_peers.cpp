// The librarian program next to the tools people already use, on the same content served by the
// same nginx over verified HTTPS: an install through the program (the status petition to
// FINISHED, through its port, as a client asks) vs `casync extract` from a casync store of the
// same files (zstd chunks) and vs `curl | pigz -dc | tar x` of a tar.gz of the same files; then a
// repair of the intact installed product (a verify) vs `sha256sum -c` of the same files. Three
// shapes: 265 mixed files of 256 MiB in all, 4 files of 256 MiB, 30,000 files of 1 KiB. The
// rounds are interleaved (every side of every shape once a round) and the medians compared; for
// our installs the program's processor time per GiB installed and its peak resident memory are
// printed too, and for our verifies their peak resident memory.
//
// QM_BENCH_BRIEF=1 runs small shapes and three rounds (the test script's release stage);
// QM_BENCH_ROUNDS sets the rounds (7 by default); QM_BENCH_SMALL_FILES the count of small files;
// QM_BENCH_SHAPES the shapes to run, by name (for example "Small" or "Mixed,Large"; all by default);
// QM_BENCH_NO_CASYNC=1 leaves the casync side out.
// QM_BENCH_BEFORE_PROGRAM names an earlier build of the program, which then installs and
// verifies too, in the same rounds, so before and after compare under the same load. casync reaches the HTTPS store through libcurl
// with the system's CA file, so it runs in a mount namespace of its own where a copy of that file
// holding the test CA too is mounted over it (root only; without it the casync side is skipped).
// The program binds its fixed port: run this in a network namespace of its own,
// `unshare -n sh -c 'ip link set lo up && build/release/bench/bench_librarian_peers'`.

#include "BenchRatio.h"
#include "LibrarianBenchPeers.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* SYSTEM_CA_FILE = "/etc/ssl/certs/ca-certificates.crt";

[[noreturn]] void Fail(const std::string& strWhy)
{
    std::fprintf(stderr, "librarian_peers: %s\n", strWhy.c_str());
    std::exit(1);
}

bool Brief()
{
    const char* szBrief = std::getenv("QM_BENCH_BRIEF");
    return szBrief && *szBrief && std::strcmp(szBrief, "0") != 0;
}

int Rounds()
{
    const char* szRounds = std::getenv("QM_BENCH_ROUNDS");
    const int nRounds = szRounds ? std::atoi(szRounds) : 0;
    return nRounds > 0 ? nRounds : (Brief() ? 3 : 7);
}

// A pipeline of programs (argument vectors, no shell), the first one's input and the last one's
// output /dev/null unless named, run in the folder; true when every program exits with 0.
bool RunPipeline(const std::vector<std::vector<std::string>>& vecCommands, const fs::path& pathFolder,
                 const fs::path& pathOutput = "/dev/null")
{
    std::vector<pid_t> vecPids;
    int nInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (std::size_t n = 0; n < vecCommands.size(); ++n)
    {
        int anPipe[2] = {-1, -1};
        int nOutput = -1;
        if (n + 1 < vecCommands.size())
        {
            if (::pipe2(anPipe, O_CLOEXEC) != 0)
                Fail("pipe");
            nOutput = anPipe[1];
        }
        else
            nOutput = ::open(pathOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::dup2(nInput, 0);
            ::dup2(nOutput, 1);
            if (::chdir(pathFolder.c_str()) != 0)
                ::_exit(126);
            std::vector<char*> vecArgs;
            for (const std::string& strArg : vecCommands[n])
                vecArgs.push_back(const_cast<char*>(strArg.c_str()));
            vecArgs.push_back(nullptr);
            ::execvp(vecArgs[0], vecArgs.data());
            ::_exit(127);
        }
        vecPids.push_back(pid);
        ::close(nInput);
        ::close(nOutput);
        nInput = anPipe[0];
    }
    bool bAllGood = true;
    for (const pid_t pid : vecPids)
    {
        int nStatus = 0;
        while (::waitpid(pid, &nStatus, 0) < 0 && errno == EINTR)
        {
        }
        bAllGood = bAllGood && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    }
    return bAllGood;
}

bool Run(const std::vector<std::string>& vecCommand, const fs::path& pathFolder = "/")
{
    return RunPipeline({vecCommand}, pathFolder);
}

// Files of nBytes each, half random and half words that compress well in blocks of 1 MiB.
std::string MixedContent(std::mt19937_64& rEngine, std::size_t nBytes)
{
    static const char s_szWords[] = "quill moor layer chunk tarvo keld\nmap  ";
    std::string strContent(nBytes, '\0');
    for (std::size_t nBlock = 0; nBlock < nBytes; nBlock += 1u << 20)
    {
        const std::size_t nEnd = std::min(nBytes, nBlock + (1u << 20));
        if ((nBlock >> 20) % 2 == 0)
        {
            for (std::size_t nAt = nBlock; nAt < nEnd; nAt += 8)
            {
                const std::uint64_t uValue = rEngine();
                std::memcpy(&strContent[nAt], &uValue, std::min<std::size_t>(8, nEnd - nAt));
            }
        }
        else
        {
            for (std::size_t nAt = nBlock; nAt < nEnd; ++nAt)
                strContent[nAt] = s_szWords[(nAt * 7 + nAt / 61) % (sizeof(s_szWords) - 1)];
        }
    }
    return strContent;
}

std::vector<MadeLayer> LargeFiles(int nFiles, std::size_t nBytes)
{
    std::mt19937_64 engine(43);
    MadeLayer layer;
    layer.strName = "large";
    for (int n = 0; n < nFiles; ++n)
    {
        MadeChunk chunk;
        MadeFile file;
        file.strPath = "big/file" + std::to_string(n) + ".dat";
        file.strContent = MixedContent(engine, nBytes);
        chunk.vecFiles.push_back(std::move(file));
        layer.vecChunks.push_back(std::move(chunk));
    }
    ContentMaker::FinishLayer(layer);
    return {std::move(layer)};
}

std::vector<MadeLayer> SmallLayer(int nFiles)
{
    constexpr int FILES_PER_CHUNK = 1000;
    return {ContentMaker::GenerateLayer("small", 7, (nFiles + FILES_PER_CHUNK - 1) / FILES_PER_CHUNK,
                                        std::min(nFiles, FILES_PER_CHUNK), 1024 - 8)};
}

// QM_BENCH_PROGRAM names another program to start instead, such as an earlier build or a script
// that runs the librarian under strace or perf.
std::string ProgramToStart()
{
    const char* szProgram = std::getenv("QM_BENCH_PROGRAM");
    return szProgram && *szProgram ? szProgram : QM_CONTENT_LIBRARIAN_PROGRAM;
}

std::string ProgramBefore()
{
    const char* szProgram = std::getenv("QM_BENCH_BEFORE_PROGRAM");
    return szProgram ? szProgram : "";
}

int SmallFiles()
{
    const char* szFiles = std::getenv("QM_BENCH_SMALL_FILES");
    const int nFiles = szFiles ? std::atoi(szFiles) : 0;
    return nFiles > 0 ? nFiles : (Brief() ? 2000 : 30000);
}

bool ShapeWanted(const std::string& strName)
{
    const char* szShapes = std::getenv("QM_BENCH_SHAPES");
    if (szShapes == nullptr || *szShapes == '\0')
        return true;
    const std::string strShapes = std::string(",") + szShapes + ",";
    return strShapes.find("," + strName + ",") != std::string::npos;
}

double Median(std::vector<double> vecValues)
{
    if (vecValues.empty())
        return 0;
    std::sort(vecValues.begin(), vecValues.end());
    const std::size_t n = vecValues.size();
    return n % 2 ? vecValues[n / 2] : (vecValues[n / 2 - 1] + vecValues[n / 2]) / 2;
}

struct Shape
{
    std::string strName;
    std::string strTitle;
    std::vector<MadeLayer> vecLayers;
    std::uint64_t uBytes = 0;
    std::size_t nFiles = 0;
    // Seconds per round of each side: "ours", "casync", "pigz", "verify", "sha256sum".
    std::map<std::string, std::vector<double>> mapSeconds;
    std::vector<double> vecProcessorSeconds;
    std::vector<long> vecPeakKiB;
    std::vector<long> vecVerifyPeakKiB;
};

class PeersBench
{
public:
    void Setup()
    {
        if (!m_peers.Start())
            Fail(m_peers.Error());
        m_bCasync = PrepareCasyncTrust();
        const bool bBrief = Brief();
        if (ShapeWanted("Mixed"))
            AddShape("Mixed", bBrief ? "mixed files, 16 MiB" : "265 files, 256 MiB",
                     benchpeers::MakeMixedLayers(256, bBrief ? 16u << 20 : 256u << 20));
        if (ShapeWanted("Large"))
            AddShape("Large", bBrief ? "4 files of 8 MiB" : "4 files of 256 MiB",
                     LargeFiles(4, bBrief ? 8u << 20 : 256u << 20));
        if (ShapeWanted("Small"))
            AddShape("Small", std::to_string(SmallFiles()) + " files of 1 KiB", SmallLayer(SmallFiles()));
        if (m_vecShapes.empty())
            Fail("QM_BENCH_SHAPES names none of Mixed, Large, Small");
    }

    void RunRounds()
    {
        // One untimed round first, so no side pays alone for the first use of page-cache memory.
        for (int nRound = 0; nRound <= Rounds(); ++nRound)
        {
            for (Shape& rShape : m_vecShapes)
            {
                const bool bCount = nRound > 0;
                Time(rShape, "ours", bCount, [&] { return InstallOurs(rShape, bCount, ProgramToStart()); });
                if (!ProgramBefore().empty())
                {
                    Time(rShape, "before", bCount, [&] { return InstallOurs(rShape, bCount, ProgramBefore()); });
                    Time(rShape, "verify_before", bCount, [&] { return VerifyOurs(rShape, bCount, ProgramBefore()); });
                }
                if (m_bCasync)
                    Time(rShape, "casync", bCount, [&] { return InstallCasync(rShape); });
                Time(rShape, "pigz", bCount, [&] { return InstallPigz(rShape); });
                Time(rShape, "verify", bCount, [&] { return VerifyOurs(rShape, bCount, ProgramToStart()); });
                Time(rShape, "sha256sum", bCount, [&] { return VerifySha256sum(rShape); });
            }
            std::printf("round %d of %d done%s\n", nRound, Rounds(), nRound == 0 ? " (warm-up, not counted)" : "");
            std::fflush(stdout);
        }
    }

    void PrintTable() const
    {
        std::printf("\nmedians of %d interleaved rounds (ratio: their time / ours; above 1.0 we are faster)\n",
                    Rounds());
        std::printf("| content | librarian | casync extract | curl \\| pigz -dc \\| tar x | CPU s per GiB | peak MiB |\n");
        for (const Shape& rShape : m_vecShapes)
        {
            const double dOurs = Median(rShape.mapSeconds.at("ours"));
            const auto Ratio = [&](const char* szSide) {
                const auto it = rShape.mapSeconds.find(szSide);
                return it == rShape.mapSeconds.end() ? 0.0 : Median(it->second) / dOurs;
            };
            const double dGiB = static_cast<double>(rShape.uBytes) / (1u << 30);
            std::printf("| %s | %.0f ms | %.2fx | %.2fx | %.2f | %.1f |", rShape.strTitle.c_str(), dOurs * 1000,
                        Ratio("casync"), Ratio("pigz"), Median(rShape.vecProcessorSeconds) / dGiB,
                        static_cast<double>(*std::max_element(rShape.vecPeakKiB.begin(), rShape.vecPeakKiB.end())) /
                            1024);
            if (rShape.mapSeconds.count("before"))
                std::printf(" before: %.0f ms |", Median(rShape.mapSeconds.at("before")) * 1000);
            std::printf("\n");
        }
        for (const Shape& rShape : m_vecShapes)
        {
            const double dVerify = Median(rShape.mapSeconds.at("verify"));
            std::printf("| verify %s (repair of an intact product) | %.0f ms | sha256sum -c: %.2fx | peak %.1f MiB |",
                        rShape.strTitle.c_str(), dVerify * 1000, Median(rShape.mapSeconds.at("sha256sum")) / dVerify,
                        static_cast<double>(*std::max_element(rShape.vecVerifyPeakKiB.begin(),
                                                              rShape.vecVerifyPeakKiB.end())) /
                            1024);
            if (rShape.mapSeconds.count("verify_before"))
                std::printf(" before: %.0f ms |", Median(rShape.mapSeconds.at("verify_before")) * 1000);
            std::printf("\n");
        }
        std::fflush(stdout);
    }

    const std::vector<Shape>& Shapes() const { return m_vecShapes; }

    ~PeersBench()
    {
        m_peers.StopProgram();
    }

private:
    void AddShape(const std::string& strName, const std::string& strTitle, std::vector<MadeLayer> vecLayers)
    {
        Shape shape;
        shape.strName = strName;
        shape.strTitle = strTitle;
        shape.vecLayers = std::move(vecLayers);
        shape.uBytes = benchpeers::ContentBytes(shape.vecLayers);
        const std::string strProduct = Product(shape);
        m_peers.Publish(strProduct, Pointer(shape), shape.vecLayers);
        // The same files, laid out as the librarian lays them out, for tar and casync to pack.
        const fs::path pathSource = m_peers.Dir() / "source" / strName;
        std::string strSums;
        for (const MadeLayer& rLayer : shape.vecLayers)
            for (const MadeChunk& rChunk : rLayer.vecChunks)
                for (const MadeFile& rFile : rChunk.vecFiles)
                {
                    const std::string strRelative = rLayer.strHash.substr(0, 32) + "/" + rFile.strPath;
                    fs::create_directories((pathSource / strRelative).parent_path());
                    std::ofstream(pathSource / strRelative, std::ios::binary) << rFile.strContent;
                    strSums += rFile.strHash + "  " + strRelative + "\n";
                    ++shape.nFiles;
                }
        std::ofstream(m_peers.Dir() / (strName + ".sha256")) << strSums;
        const fs::path pathServed = m_peers.ServedDir();
        if (!RunPipeline({{"tar", "-cf", "-", "."}, {"pigz", "-c"}}, pathSource, pathServed / (strName + ".tar.gz")))
            Fail("cannot make the tar.gz of " + strName);
        if (m_bCasync &&
            !Run({"casync", "make", "--store=" + (pathServed / (strName + ".castr")).native(),
                  (pathServed / (strName + ".caidx")).native(), pathSource.native()}))
            Fail("cannot make the casync store of " + strName);
        fs::remove_all(pathSource);
        std::printf("%s: %zu files, %.1f MiB\n", strTitle.c_str(), shape.nFiles,
                    static_cast<double>(shape.uBytes) / (1u << 20));
        std::fflush(stdout);
        m_vecShapes.push_back(std::move(shape));
    }

    static std::string Product(const Shape& rShape) { return "peers" + rShape.strName; }
    static std::string Pointer(const Shape& rShape) { return "pointer" + rShape.strName; }
    fs::path Destination(const char* szSide) const { return m_peers.Dir() / "out" / szSide; }

    // Earlier writes still on their way to the disk would otherwise land in the next timing.
    static void Settle(const fs::path& pathRemove)
    {
        std::error_code ec;
        fs::remove_all(pathRemove, ec);
        ::sync();
    }

    template <class Work>
    void Time(Shape& rShape, const std::string& strSide, bool bCount, Work work)
    {
        m_dOwnSeconds = -1;
        const Clock::time_point timeStart = Clock::now();
        if (!work())
            Fail(rShape.strName + " " + strSide + " failed: " + m_peers.Error());
        const double dSeconds =
            m_dOwnSeconds >= 0 ? m_dOwnSeconds : std::chrono::duration<double>(Clock::now() - timeStart).count();
        if (bCount)
            rShape.mapSeconds[strSide].push_back(dSeconds);
    }

    bool InstallOurs(Shape& rShape, bool bCount, const std::string& strProgram)
    {
        Settle(m_peers.ProductDir(Product(rShape)));
        if (!m_peers.StartProgram(strProgram))
            return false;
        const double dProcessorBefore = m_peers.ProcessorSeconds();
        const Clock::time_point timeStart = Clock::now();
        double dAuthorized = 0;
        if (!m_peers.Install(Pointer(rShape), dAuthorized))
            return false;
        m_dOwnSeconds = std::chrono::duration<double>(Clock::now() - timeStart).count();
        if (bCount && strProgram == ProgramToStart())
        {
            rShape.vecProcessorSeconds.push_back(m_peers.ProcessorSeconds() - dProcessorBefore);
            rShape.vecPeakKiB.push_back(m_peers.PeakResidentKiB());
        }
        m_peers.StopProgram();
        return true;
    }

    bool InstallCasync(const Shape& rShape)
    {
        const fs::path pathOut = Destination("casync");
        Settle(pathOut);
        fs::create_directories(pathOut.parent_path());
        const std::string strServer = m_peers.ChunkServerURL();
        const Clock::time_point timeStart = Clock::now();
        const bool bDone =
            Run({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                 "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"", m_pathTrustedCA.native(), SYSTEM_CA_FILE,
                 "casync", "extract", "--store=" + strServer + "/" + rShape.strName + ".castr",
                 strServer + "/" + rShape.strName + ".caidx", pathOut.native()});
        m_dOwnSeconds = std::chrono::duration<double>(Clock::now() - timeStart).count();
        return bDone || Note("casync extract failed");
    }

    bool InstallPigz(const Shape& rShape)
    {
        const fs::path pathOut = Destination("pigz");
        Settle(pathOut);
        fs::create_directories(pathOut);
        const Clock::time_point timeStart = Clock::now();
        const bool bDone = RunPipeline({{"curl", "-sSf", "--cacert", m_peers.CAFile().native(),
                                         m_peers.ChunkServerURL() + "/" + rShape.strName + ".tar.gz"},
                                        {"pigz", "-dc"},
                                        {"tar", "-xf", "-"}},
                                       pathOut);
        m_dOwnSeconds = std::chrono::duration<double>(Clock::now() - timeStart).count();
        return bDone || Note("curl | pigz | tar failed");
    }

    // A repair of the intact product installed by the last round of ours, through a fresh
    // program: the petition to FINISHED with a zero cost.
    bool VerifyOurs(Shape& rShape, bool bCount, const std::string& strProgram)
    {
        if (!m_peers.StartProgram(strProgram))
            return false;
        const CCWConnectData objConnect = m_peers.ConnectData();
        const CKRString strProduct(Product(rShape));
        CChangePlanStatus objStatus;
        const Clock::time_point timeStart = Clock::now();
        const bool bFinished = m_peers.Follow(
            [&](CLibrarianSocketClient& rClient, std::int32_t& rnToken)
            { return rClient.PetitionAuthorizeRepairProduct(&rnToken, strProduct, objConnect); },
            CHANGE_STATE_FINISHED, &objStatus);
        m_dOwnSeconds = std::chrono::duration<double>(Clock::now() - timeStart).count();
        if (bCount && strProgram == ProgramToStart())
            rShape.vecVerifyPeakKiB.push_back(m_peers.PeakResidentKiB());
        m_peers.StopProgram();
        return bFinished && (objStatus.GetCost() == CChangeCost() || Note("the repair found work to do"));
    }

    bool VerifySha256sum(const Shape& rShape)
    {
        return Run({"sha256sum", "--quiet", "-c", (m_peers.Dir() / (rShape.strName + ".sha256")).native()},
                   m_peers.ProductDir(Product(rShape))) ||
               Note("sha256sum -c failed");
    }

    bool Note(const std::string& strWhy)
    {
        std::fprintf(stderr, "%s\n", strWhy.c_str());
        return false;
    }

    // The system's CA file with the test CA added, for casync's mount namespace; false (casync
    // skipped) where mount namespaces cannot be made.
    bool PrepareCasyncTrust()
    {
        m_pathTrustedCA = m_peers.Dir() / "casync-ca.pem";
        {
            std::ofstream out(m_pathTrustedCA, std::ios::binary);
            std::ifstream system(SYSTEM_CA_FILE, std::ios::binary);
            std::ifstream test(m_peers.CAFile(), std::ios::binary);
            out << system.rdbuf() << "\n" << test.rdbuf();
        }
        const char* szNoCasync = std::getenv("QM_BENCH_NO_CASYNC");
        if (szNoCasync && *szNoCasync && std::strcmp(szNoCasync, "0") != 0)
        {
            std::printf("casync side left out (QM_BENCH_NO_CASYNC)\n");
            return false;
        }
        if (::access("/usr/bin/casync", X_OK) != 0 || ::geteuid() != 0 ||
            !Run({"unshare", "--mount", "--propagation", "private", "true"}))
        {
            std::printf("casync side skipped: it needs casync and root for its mount namespace\n");
            return false;
        }
        return true;
    }

    benchpeers::LibrarianBenchPeers m_peers;
    std::vector<Shape> m_vecShapes;
    bool m_bCasync = false;
    fs::path m_pathTrustedCA;
    double m_dOwnSeconds = -1;
};

std::unique_ptr<PeersBench> g_spBench;

// The medians go through Google Benchmark as well, one run per measured round, so the ratios
// print in the same form as the other benchmarks' ("ratio <case> vs <side>").
void Replay(benchmark::State& state, const std::vector<double>* pSeconds)
{
    static std::map<const std::vector<double>*, std::size_t> s_mapNext;
    std::size_t& rnAt = s_mapNext[pSeconds];
    for (auto _ : state)
        state.SetIterationTime((*pSeconds)[rnAt++ % pSeconds->size()]);
}

void Setup()
{
    g_spBench = std::make_unique<PeersBench>();
    g_spBench->Setup();
    g_spBench->RunRounds();
    g_spBench->PrintTable();
    for (const Shape& rShape : g_spBench->Shapes())
    {
        for (const auto& [strSide, vecSeconds] : rShape.mapSeconds)
        {
            const bool bVerify = strSide == "verify" || strSide == "sha256sum" || strSide == "verify_before";
            const std::string strName = (bVerify ? "Verify" : "Install") + rShape.strName +
                                        (strSide == "ours" || strSide == "verify"                   ? "/ours"
                                         : strSide == "verify_before" ? "/bare_before"
                                                                      : "/bare_" + strSide);
            benchmark::RegisterBenchmark(strName.c_str(), &Replay, &vecSeconds)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1)
                ->Repetitions(static_cast<int>(vecSeconds.size()))
                ->ReportAggregatesOnly(true);
        }
    }
    std::atexit([] { g_spBench.reset(); });
}

} // namespace

BENCH_RATIO_MAIN_WITH_SETUP(Setup)
