// Small blocks from a pool against the C heap doing the same work: batches of blocks of
// size-class sizes taken and given back in a mixed order. The second pair runs while the process
// has another thread, where both the pool and the C heap can no longer skip their locking.

#include "BenchRatio.h"

#include "krcommon/CMemPool.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int BATCH = 256;

std::size_t SizeOf(int i)
{
    return static_cast<std::size_t>(8 + (i * 37) % 121);
}

template <class AllocFn, class FreeFn>
void RunBatches(benchmark::State& state, AllocFn alloc, FreeFn free)
{
    std::vector<void*> vecBlocks(BATCH);
    for (auto _ : state)
    {
        for (int i = 0; i < BATCH; ++i)
            vecBlocks[static_cast<std::size_t>(i)] = alloc(SizeOf(i));
        benchmark::DoNotOptimize(vecBlocks.data());
        // Every other block first, then the rest, so free lists and regions both get work.
        for (int i = 0; i < BATCH; i += 2)
            free(vecBlocks[static_cast<std::size_t>(i)]);
        for (int i = 1; i < BATCH; i += 2)
            free(vecBlocks[static_cast<std::size_t>(i)]);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

CMemPool& Pool()
{
    static CMemPool s_pool("bench");
    return s_pool;
}

void PoolBatches(benchmark::State& state)
{
    CMemPool& rPool = Pool();
    RunBatches(state, [&rPool](std::size_t uSize) { return rPool.Alloc(uSize); },
               [&rPool](void* pv) { rPool.Free(pv); });
}

void HeapBatches(benchmark::State& state)
{
    RunBatches(state, [](std::size_t uSize) { return std::malloc(uSize); }, [](void* pv) { std::free(pv); });
}

// A thread that waits until the program ends, so that the process is no longer single-threaded.
void StartIdleThread()
{
    static const bool s_bStarted = [] {
        std::thread([] {
            for (;;)
                ::pause();
        }).detach();
        return true;
    }();
    benchmark::DoNotOptimize(s_bStarted);
}

void PoolBatchesBesideAThread(benchmark::State& state)
{
    StartIdleThread();
    PoolBatches(state);
}

void HeapBatchesBesideAThread(benchmark::State& state)
{
    StartIdleThread();
    HeapBatches(state);
}

} // namespace

// Registered in this order on purpose: once the idle thread runs, every later case has it too.
void Options(benchmark::internal::Benchmark* pBenchmark)
{
    pBenchmark->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(HeapBatches)->Name("SmallBlocks/bare")->Apply(Options);
BENCHMARK(PoolBatches)->Name("SmallBlocks/ours")->Apply(Options);
BENCHMARK(HeapBatchesBesideAThread)->Name("SmallBlocksBesideAThread/bare")->Apply(Options);
BENCHMARK(PoolBatchesBesideAThread)->Name("SmallBlocksBesideAThread/ours")->Apply(Options);

BENCH_RATIO_MAIN()
