// One Test request's round trip to the running librarian program through the plug-in's
// librarian client (JSON built and read, the reply handed back to the request) against a bare
// cppzmq REQ socket sending the same text to the same program. The client waits in 100 ms
// polls; a reply must still be taken the moment it arrives. On a busy machine pass
// --benchmark_enable_random_interleaving=true, so that both sides meet the same load.

#include "BenchRatio.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/protocol/CLibrarianUser.h"
#include "quillmoor/protocol/CLibrarianReq_Test.h"
#include "quillmoor/protocol/CQuillmoorLib.h"
#include "support/LibrarianPortClient.h"
#include "support/peers/PeerProcess.h"

#include <zmq.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::unique_ptr<PeerProcess> g_spLibrarian;

std::shared_ptr<CLibrarianReq_Test> TestRequest()
{
    return std::make_shared<CLibrarianReq_Test>(CKRString("round trip of one librarian request"));
}

std::string TestRequestText()
{
    CJSONObject objRequest;
    TestRequest()->ToJSON(objRequest);
    std::string strText;
    CJSONWriter::Write(objRequest, strText);
    return strText;
}

void Ours(benchmark::State& state)
{
    const std::shared_ptr<CLibrarianUser> spUser = CLibrarianUser::Create(std::chrono::seconds(8));
    const std::shared_ptr<CLibrarianReq_Test> spRequest = TestRequest();
    for (auto _ : state)
    {
        if (!spUser->MakeRequest(spRequest))
        {
            state.SkipWithError("no reply");
            break;
        }
    }
}

void Bare(benchmark::State& state)
{
    const std::string strRequest = TestRequestText();
    zmq::context_t context(1);
    zmq::socket_t socket(context, zmq::socket_type::req);
    socket.set(zmq::sockopt::linger, 0);
    socket.connect("tcp://127.0.0.1:" + std::to_string(CLibrarianUser::LIBRARIAN_PORT));
    zmq::message_t reply;
    for (auto _ : state)
    {
        static_cast<void>(socket.send(zmq::buffer(strRequest), zmq::send_flags::none));
        if (!socket.recv(reply, zmq::recv_flags::none))
        {
            state.SkipWithError("no reply");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
}

// Starts the librarian program and waits until it answers; it ends with the benchmark program.
void StartLibrarian()
{
    CQuillmoorLib::InitLibrary();
    g_spLibrarian = std::make_unique<PeerProcess>();
    const std::filesystem::path pathLog =
        std::filesystem::temp_directory_path() / ("bench-librarian-user-" + std::to_string(::getpid()) + ".log");
    if (!g_spLibrarian->Start({QM_CONTENT_LIBRARIAN_PROGRAM}, pathLog))
    {
        std::fprintf(stderr, "cannot start %s\n", QM_CONTENT_LIBRARIAN_PROGRAM);
        std::exit(1);
    }
    LibrarianPortClient objClient;
    if (!objClient.Ask(TestRequestText(), std::chrono::seconds(30)).has_value())
    {
        std::fprintf(stderr, "the librarian did not answer; see %s\n", pathLog.c_str());
        std::exit(1);
    }
    std::atexit([] { g_spLibrarian.reset(); });
}

} // namespace

BENCHMARK(Bare)->Name("LibrarianUserTestRequest/bare")->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Ours)->Name("LibrarianUserTestRequest/ours")->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);

BENCH_RATIO_MAIN_WITH_SETUP(StartLibrarian)
