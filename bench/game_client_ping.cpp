// A ping's round trip to pong through a game-client gateway (its receive thread waits in 10 ms
// polls, reads the JSON, dispatches and queues the answer) against a bare PAIR socket that
// echoes a fixed pong on loopback. The poll slices must not add latency. The client program the
// gateway launches here ends at once; the benchmark's own PAIR socket takes its place.

#include "BenchRatio.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/plugin/CGameClientGateway.h"

#include <zmq.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const std::string PING = "{\"type\":\"ping\"}";
const std::string PONG = "{\"type\":\"pong\"}";

void RoundTrips(benchmark::State& state, zmq::socket_t& rSocket)
{
    zmq::message_t reply;
    for (auto _ : state)
    {
        static_cast<void>(rSocket.send(zmq::buffer(PING), zmq::send_flags::none));
        if (!rSocket.recv(reply, zmq::recv_flags::none) || reply.to_string_view() != PONG)
        {
            state.SkipWithError("no pong");
            break;
        }
    }
}

void Ours(benchmark::State& state)
{
    const auto spGateway = CGameClientGateway::Create(800, 600, false, 1, nullptr, CKRString("<qpd/>"));
    while (spGateway->GetPort() == -1)
        std::this_thread::yield();
    zmq::context_t context(1);
    zmq::socket_t socket(context, zmq::socket_type::pair);
    socket.set(zmq::sockopt::linger, 0);
    socket.connect("tcp://127.0.0.1:" + std::to_string(spGateway->GetPort()));
    RoundTrips(state, socket);
}

void Bare(benchmark::State& state)
{
    zmq::context_t context(1);
    zmq::socket_t echo(context, zmq::socket_type::pair);
    echo.set(zmq::sockopt::linger, 0);
    echo.bind("tcp://127.0.0.1:*");
    const std::string strEndpoint = echo.get(zmq::sockopt::last_endpoint);
    std::thread threadEcho([&echo] {
        zmq::message_t msg;
        while (echo.recv(msg, zmq::recv_flags::none) && msg.to_string_view() == PING)
            static_cast<void>(echo.send(zmq::buffer(PONG), zmq::send_flags::none));
    });
    zmq::socket_t socket(context, zmq::socket_type::pair);
    socket.set(zmq::sockopt::linger, 0);
    socket.connect(strEndpoint);
    RoundTrips(state, socket);
    static_cast<void>(socket.send(zmq::buffer(std::string("stop")), zmq::send_flags::none));
    threadEcho.join();
}

// A client program that ends at once, in a folder of its own.
void PlaceClient()
{
    const std::filesystem::path pathFolder =
        std::filesystem::temp_directory_path() / ("bench-game-client-" + std::to_string(::getpid()));
    std::filesystem::create_directories(pathFolder);
    const std::filesystem::path pathClient = pathFolder / "quillmoor_game_client";
    std::ofstream(pathClient) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(pathClient, std::filesystem::perms::owner_all);
    CProcessSettings::SetProgramFolder(CKRString(std::string_view(pathFolder.string())));
    static const std::string s_strFolder = pathFolder.string();
    std::atexit([] { std::filesystem::remove_all(s_strFolder); });
}

} // namespace

BENCHMARK(Bare)->Name("GameClientPing/bare")->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Ours)->Name("GameClientPing/ours")->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);

BENCH_RATIO_MAIN_WITH_SETUP(PlaceClient)
