/*
 * Stress-tests one CMemPool shared by eight threads, and CKRString formatting on several threads
 * at once. Each allocation is filled with a per-thread byte and stamped with its size and owner,
 * then checked just before it is freed, so a block handed out twice or written by another thread
 * fails the check. About a quarter of the operations swap blocks through shared atomic slots, so
 * blocks are also freed on threads that did not allocate them. After all threads join, every
 * remaining block is freed and the pool must report itself empty.
 */
#include "krcommon/CMemPool.h"

#include "krcommon/CKRString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// Eight threads each run 20000 random operations, and 64 shared slots carry blocks between them.
constexpr int NUM_THREADS = 8;
constexpr int NUM_OPERATIONS = 20000;
constexpr std::size_t NUM_HANDOVER_SLOTS = 64;

// A block starts with its size and the allocating thread, and is filled with that thread's byte,
// so a slot handed out twice or overwritten shows up when it is checked.
struct BlockStamp
{
    std::uint32_t uSize;
    std::uint32_t uThread;
};

// Fills all uSize bytes with the low byte of uThread, then overwrites the first eight bytes with
// the stamp when the block is large enough; blocks of 1 to 7 bytes carry only the fill byte.
void* AllocStamped(CMemPool& pool, std::size_t uSize, std::uint32_t uThread)
{
    auto* pBytes = static_cast<unsigned char*>(pool.Alloc(uSize));
    std::memset(pBytes, static_cast<int>(uThread), uSize);
    if (uSize >= sizeof(BlockStamp))
    {
        const BlockStamp stamp{static_cast<std::uint32_t>(uSize), uThread};
        std::memcpy(pBytes, &stamp, sizeof(stamp));
    }
    return pBytes;
}

// Returns false on the first mismatch without freeing, so a damaged block stays allocated;
// otherwise the result is that of Free.
bool CheckAndFree(CMemPool& pool, void* pv, std::size_t uSize, std::uint32_t uThread)
{
    const auto* pBytes = static_cast<const unsigned char*>(pv);
    std::size_t uStart = 0;
    if (uSize >= sizeof(BlockStamp))
    {
        BlockStamp stamp{};
        std::memcpy(&stamp, pBytes, sizeof(stamp));
        if (stamp.uSize != uSize || stamp.uThread != uThread)
            return false;
        uStart = sizeof(stamp);
    }
    // Starts after the stamp when there is one, so the stamp bytes are not compared against the
    // fill byte.
    for (std::size_t i = uStart; i < uSize; ++i)
    {
        if (pBytes[i] != static_cast<unsigned char>(uThread))
            return false;
    }
    return pool.Free(pv);
}

} // namespace

TEST(CMemPoolThreads, ThreadsAllocateAndFreeInOnePool)
{
    CMemPool pool("threads");
    // Blocks given from one thread to another through shared slots, so frees also happen on
    // threads that did not allocate.
    std::atomic<void*> aHandover[NUM_HANDOVER_SLOTS] = {};
    std::atomic<int> nBad{0};

    std::vector<std::thread> vecThreads;
    for (int nThread = 0; nThread < NUM_THREADS; ++nThread)
    {
        vecThreads.emplace_back([&, nThread] {
            // Seeded with nThread + 1 so each thread draws its own repeatable sequence; uThread
            // uses the same value, which leaves 0 free to mark handover blocks.
            std::minstd_rand random(static_cast<unsigned>(nThread + 1));
            std::vector<std::pair<void*, std::size_t>> vecOwn;
            const auto uThread = static_cast<std::uint32_t>(nThread + 1);
            // One draw in eight picks a size of 129 to 528 bytes (129 plus 0 to 399), otherwise 1
            // to 128 bytes.
            for (int i = 0; i < NUM_OPERATIONS; ++i)
            {
                // Mostly size-class blocks, some from the variable heap.
                const std::size_t uSize = random() % 8 == 0 ? 129 + random() % 400 : 1 + random() % 128;
                if (random() % 4 == 0)
                {
                    // The slot's previous block may come from any thread; handover blocks are
                    // stamped with 0 and freed with a plain Free, because the thread that takes
                    // one does not know its size.
                    void* pOld = aHandover[random() % NUM_HANDOVER_SLOTS].exchange(AllocStamped(pool, uSize, 0));
                    if (pOld != nullptr && !pool.Free(pOld))
                        ++nBad;
                }
                else if (vecOwn.size() < 200 && random() % 2 == 0)
                {
                    // Own blocks are capped at 200 live entries, so the pool sees steady churn
                    // instead of unbounded growth.
                    vecOwn.emplace_back(AllocStamped(pool, uSize, uThread), uSize);
                }
                else if (!vecOwn.empty())
                {
                    const std::size_t uIndex = random() % vecOwn.size();
                    if (!CheckAndFree(pool, vecOwn[uIndex].first, vecOwn[uIndex].second, uThread))
                        ++nBad;
                    // Moves the last entry into the freed index, keeping the vector dense without
                    // shifting the rest.
                    vecOwn[uIndex] = vecOwn.back();
                    vecOwn.pop_back();
                }
            }
            // Blocks still owned at the end are checked and freed on their own thread before it
            // exits.
            for (const auto& block : vecOwn)
            {
                if (!CheckAndFree(pool, block.first, block.second, uThread))
                    ++nBad;
            }
        });
    }
    for (std::thread& thread : vecThreads)
        thread.join();
    // Slots never filled still hold nullptr, and the test expects Free to return true for them as
    // well.
    for (std::atomic<void*>& rSlot : aHandover)
        EXPECT_TRUE(pool.Free(rSlot.exchange(nullptr)));

    EXPECT_EQ(nBad.load(), 0);
    // Only after every block, owned or handed over, has been freed must the pool be empty.
    EXPECT_TRUE(pool.IsEmpty());
}

TEST(CMemPoolThreads, StringsOnSeveralThreads)
{
    std::atomic<int> nBad{0};
    std::vector<std::thread> vecThreads;
    for (int nThread = 0; nThread < NUM_THREADS; ++nThread)
    {
        vecThreads.emplace_back([&, nThread] {
            std::vector<CKRString> vecStrings;
            for (int i = 0; i < 2000; ++i)
            {
                // The %0*d field pads 0 to a width of i % 150, so string lengths spread over about
                // 150 sizes and use many block sizes.
                vecStrings.push_back(CKRString::FormatString("thread %d string %d %0*d", nThread, i, i % 150, 0));
                // On every third iteration a middle element is erased, which shifts later strings
                // and frees one, mixing frees in with allocations.
                if (i % 3 == 0)
                    vecStrings.erase(vecStrings.begin() + static_cast<std::ptrdiff_t>(vecStrings.size() / 2));
            }
            for (const CKRString& str : vecStrings)
            {
                // Every surviving string must still begin with its own thread's prefix; a block
                // shared between threads would break this.
                if (str.find(CKRString::FormatString("thread %d ", nThread)) != 0)
                    ++nBad;
            }
        });
    }
    for (std::thread& thread : vecThreads)
        thread.join();
    EXPECT_EQ(nBad.load(), 0);
}
