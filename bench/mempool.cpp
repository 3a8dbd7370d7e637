// Small blocks from a pool against the C heap doing the same work: batches of blocks of
// size-class sizes taken and given back in a mixed order.

#include "krcommon/CMemPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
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

void BM_PoolSmallBlocks(benchmark::State& state)
{
    static CMemPool s_pool("bench");
    RunBatches(state, [](std::size_t uSize) { return s_pool.Alloc(uSize); },
               [](void* pv) { s_pool.Free(pv); });
}

void BM_MallocSmallBlocks(benchmark::State& state)
{
    RunBatches(state, [](std::size_t uSize) { return std::malloc(uSize); }, [](void* pv) { std::free(pv); });
}

} // namespace

BENCHMARK(BM_PoolSmallBlocks);
BENCHMARK(BM_MallocSmallBlocks);
