// One Test request's round trip through the running librarian program, against a bare ZeroMQ
// REP echo of the same text in another process; both over loopback TCP from the same REQ
// client code.

#include "BenchRatio.h"
#include "support/LibrarianPortClient.h"
#include "support/peers/PeerProcess.h"

#include <zmq.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string REQUEST_TEXT = R"({"type":"Test","payload":"round trip of one librarian request"})";

// Replies to every message with its own bytes, in a process of its own as the librarian is,
// until it is killed.
class BareEcho
{
public:
    BareEcho() : m_nPort(PeerProcess::FreePort())
    {
        m_pid = ::fork();
        if (m_pid == 0)
        {
            zmq::context_t context(1);
            zmq::socket_t socket(context, zmq::socket_type::rep);
            socket.bind("tcp://127.0.0.1:" + std::to_string(m_nPort));
            zmq::message_t message;
            for (;;)
            {
                if (socket.recv(message, zmq::recv_flags::none))
                    static_cast<void>(socket.send(message, zmq::send_flags::none));
            }
        }
    }
    ~BareEcho()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    int Port() const { return m_nPort; }

private:
    int m_nPort;
    pid_t m_pid = -1;
};

std::unique_ptr<PeerProcess> g_spLibrarian;
std::unique_ptr<BareEcho> g_spEcho;

void RoundTrip(benchmark::State& state, zmq::socket_t& rSocket)
{
    zmq::message_t reply;
    for (auto _ : state)
    {
        static_cast<void>(rSocket.send(zmq::buffer(REQUEST_TEXT), zmq::send_flags::none));
        if (!rSocket.recv(reply, zmq::recv_flags::none))
        {
            state.SkipWithError("no reply");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
}

void Ours(benchmark::State& state)
{
    zmq::context_t context(1);
    zmq::socket_t socket(context, zmq::socket_type::req);
    socket.set(zmq::sockopt::linger, 0);
    socket.connect("tcp://127.0.0.1:" + std::to_string(CContentLibrarianGateway::LIBRARIAN_PORT));
    RoundTrip(state, socket);
}

void Bare(benchmark::State& state)
{
    zmq::context_t context(1);
    zmq::socket_t socket(context, zmq::socket_type::req);
    socket.set(zmq::sockopt::linger, 0);
    socket.connect("tcp://127.0.0.1:" + std::to_string(g_spEcho->Port()));
    RoundTrip(state, socket);
}

// Starts the librarian program and waits until it answers; it ends with the benchmark program.
void StartPeers()
{
    g_spEcho = std::make_unique<BareEcho>();
    g_spLibrarian = std::make_unique<PeerProcess>();
    const std::filesystem::path pathLog =
        std::filesystem::temp_directory_path() / ("bench-librarian-" + std::to_string(::getpid()) + ".log");
    if (!g_spLibrarian->Start({QM_CONTENT_LIBRARIAN_PROGRAM}, pathLog))
    {
        std::fprintf(stderr, "cannot start %s\n", QM_CONTENT_LIBRARIAN_PROGRAM);
        std::exit(1);
    }
    LibrarianPortClient objClient;
    if (!objClient.Ask(REQUEST_TEXT, std::chrono::seconds(30)).has_value())
    {
        std::fprintf(stderr, "the librarian did not answer; see %s\n", pathLog.c_str());
        std::exit(1);
    }
    std::atexit([] {
        g_spLibrarian.reset();
        g_spEcho.reset();
    });
}

} // namespace

BENCHMARK(Bare)->Name("TestRequestRoundTrip/bare")->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Ours)->Name("TestRequestRoundTrip/ours")->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);

BENCH_RATIO_MAIN_WITH_SETUP(StartPeers)
