#pragma once
// Work the layer diffs share out among a few threads: every item once, each thread taking the
// next one not yet taken.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Calls the worker for every index below nItems on up to nThreads threads, the calling one among
// them (fewer when there are fewer items). fnMakeWorker runs once on each thread and gives that
// thread's worker, which may keep state of its own. A thread that cannot be started leaves its
// share to the others. Returns once every item is done.
template <class MakeWorker>
void ShareWork(std::size_t nItems, unsigned nThreads, const MakeWorker& fnMakeWorker)
{
    std::atomic<std::size_t> nNext {0};
    const auto Work = [&nNext, nItems, &fnMakeWorker]
    {
        auto fnWorker = fnMakeWorker();
        for (std::size_t nItem = nNext++; nItem < nItems; nItem = nNext++)
            fnWorker(nItem);
    };
    const std::size_t nHelpers = std::min<std::size_t>(std::max(nThreads, 1u), std::max<std::size_t>(nItems, 1)) - 1;
    std::vector<std::thread> vecHelpers;
    for (std::size_t n = 0; n < nHelpers; ++n)
    {
        try
        {
            vecHelpers.emplace_back(Work);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    Work();
    for (std::thread& rThread : vecHelpers)
        rThread.join();
}
