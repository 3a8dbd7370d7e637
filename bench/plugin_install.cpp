// End to end, a page's install against the request tool's: a product of about 256 MiB installed
// through the plug-in (the host program with the real module, an update object for the pointer,
// startUpdating until hasFinished) and through the request tool (qm_librarian_request follow:
// the authorization until it prints FINISHED), with the same librarian program, warehouse and
// nginx chunk server, from an empty product folder each time. Both sides learn of the end by
// asking once a second, as the plug-in does; an observer petition polled every few milliseconds
// notes when the plan itself finished, and the rest of each side's time is its polling share.
//
// The librarian's port is fixed: run it where nothing else binds 127.0.0.1:11112, for example
// unshare -n sh -c 'ip link set lo up && build/release/bench/bench_plugin_install'.

#include "BenchRatio.h"
#include "LibrarianBenchPeers.h"

#include "support/peers/HostProgramSession.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char PRODUCT[] = "prod256";
const char POINTER[] = "plugin256";
constexpr std::chrono::milliseconds PAGE_POLL_PERIOD(20);

std::unique_ptr<benchpeers::LibrarianBenchPeers> g_spPeers;
std::vector<MadeLayer> g_vecLayers;
// The plans' own times (authorization to FINISHED, as the observer saw them) of each side.
std::vector<double> g_vecPluginPlanSeconds;
std::vector<double> g_vecToolPlanSeconds;

// Opens a status petition that joins the plan and polls it until the plan finished; the time it
// saw that, or nothing when the plan ended otherwise.
class PlanObserver
{
public:
    PlanObserver()
        : m_thread(
              [this]
              {
                  CLibrarianSocketClient client(CLibrarianSocketClient::DEFAULT_PORT, std::chrono::seconds(30));
                  std::int32_t nToken = -1;
                  if (!client.PetitionStatusOfInstallCWProductRef(&nToken, benchpeers::LibrarianBenchPeers::Pointer(POINTER),
                                                                  g_spPeers->ConnectData()))
                      return;
                  CChangePlanStatus objStatus;
                  while (!m_bStop && client.RequestPetitionStatus(nToken, &objStatus) &&
                         objStatus.GetState() != CHANGE_STATE_ERROR)
                  {
                      if (objStatus.GetState() == CHANGE_STATE_FINISHED)
                      {
                          m_finished = Clock::now();
                          break;
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  }
                  client.RequestPetitionForget(nToken);
              })
    {
    }
    ~PlanObserver() { Join(); }
    PlanObserver(const PlanObserver&) = delete;
    PlanObserver& operator=(const PlanObserver&) = delete;

    std::optional<Clock::time_point> Finished()
    {
        Join();
        return m_finished;
    }

private:
    void Join()
    {
        m_bStop = !m_finished.has_value();
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<bool> m_bStop {false};
    std::optional<Clock::time_point> m_finished;
    std::thread m_thread;
};

// One side's install: from the authorization to the end as that side learnt of it, and the part
// of it after the plan had finished.
struct SideTimes
{
    double dSeconds = 0;
    double dPollingSeconds = 0;
};

void Record(benchmark::State& state, const SideTimes& times)
{
    state.counters["plan_s"] = times.dSeconds - times.dPollingSeconds;
    state.counters["polling_share"] = times.dPollingSeconds / times.dSeconds;
    state.SetIterationTime(times.dSeconds);
}

bool Seconds(Clock::time_point start, Clock::time_point end, PlanObserver& rObserver, SideTimes& rTimes)
{
    const std::optional<Clock::time_point> planEnd = rObserver.Finished();
    if (!planEnd)
        return false;
    rTimes.dSeconds = std::chrono::duration<double>(end - start).count();
    rTimes.dPollingSeconds = std::chrono::duration<double>(end - *planEnd).count();
    return true;
}

void Settle()
{
    std::error_code ec;
    fs::remove_all(g_spPeers->ProductDir(PRODUCT), ec);
    ::sync();
}

// The page's side: the host program, its update object costed, then startUpdating to hasFinished.
bool InstallThroughPlugin(SideTimes& rTimes, std::string& rStrError)
{
    HostProgramSession host;
    const fs::path pathLog = g_spPeers->Dir() / "host.log";
    if (!host.Start(QM_PLUGIN_HOST_PROGRAM, pathLog))
        return (rStrError = "cannot start the host program"), false;
    const std::string strDescriptor = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n  <product name=\"" +
                                      std::string(PRODUCT) + "\"/>\n  <content_warehouse server=\"127.0.0.1\" port=\"" +
                                      std::to_string(g_spPeers->Warehouse().Port()) + "\"/>\n  <pointer value=\"" +
                                      POINTER + "\"/>\n</update>\n";
    const fs::path pathDescriptor = g_spPeers->Dir() / "page.qud";
    std::ofstream(pathDescriptor) << strDescriptor;
    for (const std::string& strStep : {std::string("load ") + QM_PLUGIN_MODULE,
                                       "embed u application/x-quillmoor-update-playable data=file://" +
                                           pathDescriptor.string(),
                                       std::string("attach u 300 40")})
    {
        if (!host.Step(strStep).empty())
            return (rStrError = "the host program refused: " + strStep), false;
    }
    if (!WaitFor(
            [&]
            {
                const nlohmann::json cost = host.Call("u", "getBytesToInstall");
                return cost.is_number() && cost.get<std::uint64_t>() > 0;
            },
            std::chrono::seconds(60)))
        return (rStrError = "the page never saw the cost; see " + pathLog.native()), false;

    const Clock::time_point start = Clock::now();
    if (host.Call("u", "startUpdating") != true)
        return (rStrError = "startUpdating failed"), false;
    PlanObserver observer;
    // The page asks as a script on a timer would, often enough to add little to the plug-in's own
    // once-a-second polling, and seldom enough to take no processor from the install.
    const Clock::time_point giveUp = start + std::chrono::minutes(10);
    while (host.Call("u", "hasFinished") != true && host.Call("u", "hasErrors") != true && Clock::now() < giveUp)
        std::this_thread::sleep_for(PAGE_POLL_PERIOD);
    const Clock::time_point end = Clock::now();
    if (host.Call("u", "hasFinished") != true)
        return (rStrError = "the page did not see the install finish; see " + pathLog.native()), false;
    host.Step("destroy u");
    host.Finish();
    if (!Seconds(start, end, observer, rTimes))
        return (rStrError = "the observer did not see the plan finish"), false;
    return true;
}

// The request tool's side: follow --authorize, timed from the status it authorizes at to the
// FINISHED it prints.
bool InstallThroughTool(SideTimes& rTimes, std::string& rStrError)
{
    int anOut[2] = {-1, -1};
    if (::pipe2(anOut, O_CLOEXEC) != 0)
        return (rStrError = "pipe"), false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, anOut[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (g_spPeers->Dir() / "request.log").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> vecArgs = {QM_LIBRARIAN_REQUEST_PROGRAM, "follow", "--pointer", POINTER, "--cw-host",
                                        "127.0.0.1", "--cw-port", std::to_string(g_spPeers->Warehouse().Port()),
                                        "--authorize"};
    std::vector<char*> vecArgv;
    for (std::string& rStrArg : vecArgs)
        vecArgv.push_back(rStrArg.data());
    vecArgv.push_back(nullptr);
    pid_t pid = -1;
    const int nError = posix_spawn(&pid, vecArgv[0], &actions, nullptr, vecArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(anOut[1]);
    if (nError != 0)
    {
        ::close(anOut[0]);
        return (rStrError = "cannot start the request tool"), false;
    }
    std::FILE* pOut = ::fdopen(anOut[0], "r");
    std::optional<Clock::time_point> start;
    std::optional<Clock::time_point> end;
    std::unique_ptr<PlanObserver> spObserver;
    char szLine[512];
    while (std::fgets(szLine, sizeof(szLine), pOut) != nullptr)
    {
        const std::string_view svLine(szLine);
        if (!start && svLine.starts_with("READY_TO_START"))
        {
            start = Clock::now();
            spObserver = std::make_unique<PlanObserver>();
        }
        if (svLine.starts_with("FINISHED"))
            end = Clock::now();
    }
    std::fclose(pOut);
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    if (!start || !end || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
        return (rStrError = "the request tool did not see the install finish"), false;
    if (!Seconds(*start, *end, *spObserver, rTimes))
        return (rStrError = "the observer did not see the plan finish"), false;
    return true;
}

template <bool (*Install)(SideTimes&, std::string&), std::vector<double>* pPlanSeconds>
void InstallSide(benchmark::State& state)
{
    for (auto _ : state)
    {
        Settle();
        std::string strError;
        SideTimes times;
        if (!g_spPeers->StartProgram(QM_CONTENT_LIBRARIAN_PROGRAM) || !Install(times, strError))
        {
            state.SkipWithError((strError.empty() ? g_spPeers->Error() : strError).c_str());
            break;
        }
        g_spPeers->StopProgram();
        Record(state, times);
        pPlanSeconds->push_back(times.dSeconds - times.dPollingSeconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * benchpeers::ContentBytes(g_vecLayers)));
}

void StartPeers()
{
    g_spPeers = std::make_unique<benchpeers::LibrarianBenchPeers>();
    if (!g_spPeers->Start())
    {
        std::fprintf(stderr, "%s\n", g_spPeers->Error().c_str());
        std::exit(1);
    }
    g_vecLayers = benchpeers::MakeMixedLayers(256, std::uint64_t(256) << 20);
    g_spPeers->Publish(PRODUCT, POINTER, g_vecLayers);
    std::printf("%s: %.1f MiB of content\n", PRODUCT,
                static_cast<double>(benchpeers::ContentBytes(g_vecLayers)) / (1 << 20));
    // One untimed install first, so neither side pays for filling the page cache.
    SideTimes warmUp;
    std::string strError;
    Settle();
    if (!g_spPeers->StartProgram(QM_CONTENT_LIBRARIAN_PROGRAM) || !InstallThroughTool(warmUp, strError))
    {
        std::fprintf(stderr, "warm-up install failed: %s %s\n", strError.c_str(), g_spPeers->Error().c_str());
        std::exit(1);
    }
    g_spPeers->StopProgram();
    for (const bool bOurs : {false, true})
        benchmark::RegisterBenchmark(bOurs ? "PluginInstall256MiB/ours" : "PluginInstall256MiB/bare",
                                     bOurs ? &InstallSide<&InstallThroughPlugin, &g_vecPluginPlanSeconds>
                                           : &InstallSide<&InstallThroughTool, &g_vecToolPlanSeconds>)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
    std::atexit([] { g_spPeers.reset(); });
}

double Median(std::vector<double> vecValues)
{
    if (vecValues.empty())
        return 0;
    std::sort(vecValues.begin(), vecValues.end());
    return vecValues[vecValues.size() / 2];
}

// Each side sees the end at its next once-a-second poll, so its time is the plan's rounded up to
// a poll: which side's plan crosses a second decides the ratio of the times seen. The plans' own
// times show what the plug-in path adds to the install itself.
void PrintPlanRatio()
{
    const double dPlugin = Median(g_vecPluginPlanSeconds);
    const double dTool = Median(g_vecToolPlanSeconds);
    if (dPlugin > 0 && dTool > 0)
        std::printf("plan, authorization to FINISHED (median): through the plug-in %.0f ms, through the request tool "
                    "%.0f ms: %.3fx\n",
                    dPlugin * 1000, dTool * 1000, dTool / dPlugin);
}

} // namespace

// The two sides' repetitions run in a random order, mixed, so that a machine whose load changes
// during the run weighs on both alike.
int main(int argc, char** argv)
{
    std::vector<char*> vecArgs(argv, argv + argc);
    static char s_szInterleave[] = "--benchmark_enable_random_interleaving=true";
    vecArgs.insert(vecArgs.begin() + 1, s_szInterleave);
    int nArgs = static_cast<int>(vecArgs.size());
    benchmark::Initialize(&nArgs, vecArgs.data());
    StartPeers();
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    PrintPlanRatio();
    benchmark::Shutdown();
    return 0;
}
