/*
 * Tests CMemPoolProfiler, which allocates through a CMemPool, records each live block's size, type
 * and tag, and passes these records to its visitors when a report is made. RecordingVisitor writes
 * every Begin, VisitBlock and End call into vectors owned by the test, so they can still be read
 * after the profiler and its visitors are gone. A profiler attached to a pool is reached by that
 * pool's own OutputStats; only the first profiler of a pool attaches, and destroying it detaches
 * it.
 */
#include "krcommon/CMemPoolProfiler.h"

#include "krcommon/CMemPool.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What a visitor saw of one block; the tag is compared by address, not by text.
struct VisitedBlock
{
    std::uint32_t uSize;
    std::uint32_t uType;
    const void* pTag;
};

// Records what a report shows; the events are shared so they outlive the profiler.
class RecordingVisitor : public CMemPoolVisitor
{
public:
    explicit RecordingVisitor(std::vector<std::string>& rEvents, std::vector<VisitedBlock>& rBlocks)
        : m_rEvents(rEvents), m_rBlocks(rBlocks)
    {
    }
    void Begin() override { m_rEvents.push_back("begin"); }
    void VisitBlock(const MemBlock& block) override
    {
        m_rEvents.push_back("block");
        m_rBlocks.push_back({block.GetSize(), block.GetType(), block.m_pTag});
    }
    void End() override { m_rEvents.push_back("end"); }

private:
    std::vector<std::string>& m_rEvents;
    std::vector<VisitedBlock>& m_rBlocks;
};

} // namespace

TEST(CMemPoolProfiler, ListsLiveBlocksOldestFirstThroughThePoolReport)
{
    CMemPool pool("profiled");
    std::vector<std::string> vecEvents;
    std::vector<VisitedBlock> vecBlocks;
    {
        CMemPoolProfiler profiler(&pool);
        profiler.AddVisitor(std::make_unique<RecordingVisitor>(vecEvents, vecBlocks));
        // Static arrays give the tags fixed addresses to compare against.
        static const char s_szTagA[] = "a", s_szTagB[] = "b", s_szTagC[] = "c";
        void* pA = profiler.Alloc(10, 1, s_szTagA);
        void* pB = profiler.Alloc(500, 15, s_szTagB); // past the size classes with its header
        void* pC = profiler.Alloc(3, 0, s_szTagC);
        ASSERT_TRUE(pA && pB && pC);
        std::memset(pB, 0x77, 500);
        // GetTotalSize sums the requested sizes: 10 + 500 + 3 = 513.
        EXPECT_EQ(profiler.GetTotalSize(), 513u);

        ASSERT_TRUE(profiler.Free(pB));
        // Freeing the 500-byte block leaves 10 + 3 = 13.
        EXPECT_EQ(profiler.GetTotalSize(), 13u);
        // The pool's own report reaches the profiler's visitor, which sees the two remaining
        // blocks in the order they were allocated.
        pool.OutputStats();
        EXPECT_EQ(vecEvents, (std::vector<std::string>{"begin", "block", "block", "end"}));
        ASSERT_EQ(vecBlocks.size(), 2u);
        EXPECT_EQ(vecBlocks[0].uSize, 10u);
        EXPECT_EQ(vecBlocks[0].uType, 1u);
        EXPECT_EQ(vecBlocks[0].pTag, s_szTagA);
        EXPECT_EQ(vecBlocks[1].uSize, 3u);
        EXPECT_EQ(vecBlocks[1].pTag, s_szTagC);

        // Freeing the oldest and then the newest leaves an empty list.
        ASSERT_TRUE(profiler.Free(pA));
        ASSERT_TRUE(profiler.Free(pC));
        // Freeing null succeeds.
        EXPECT_TRUE(profiler.Free(nullptr));
        vecEvents.clear();
        profiler.OutputStats();
        EXPECT_EQ(vecEvents, (std::vector<std::string>{"begin", "end"}));
    }
    // After the profiler is destroyed, every block has gone back to the pool.
    EXPECT_TRUE(pool.IsEmpty());
    // Detached: the pool's report no longer reaches it.
    vecEvents.clear();
    pool.OutputStats();
    EXPECT_TRUE(vecEvents.empty());
}

TEST(CMemPoolProfiler, RefusesBadTypesAndMissingPools)
{
    CMemPool pool("profiled refusals");
    CMemPoolProfiler profiler(&pool);
    {
        LogCapture capture;
        // A type above MAX_TYPE is refused when the block's size and type are set, and this is
        // logged under CMemPoolProfiler::Alloc.
        EXPECT_EQ(profiler.Alloc(8, MemBlock::MAX_TYPE + 1, nullptr), nullptr);
        EXPECT_TRUE(capture.Has("uiType <= MAX_TYPE is false")) << capture.Dump();
        EXPECT_TRUE(capture.Has("Call pBlock->SetSizeAndType(sizeOfAlloc, uiType) failed")) << capture.Dump();
        EXPECT_EQ(capture.Find("Call pBlock->SetSizeAndType(sizeOfAlloc, uiType) failed")->strFunction,
                  "CMemPoolProfiler::Alloc");
    }
    // The refused allocation leaves nothing in the pool.
    EXPECT_TRUE(pool.IsEmpty());

    // A profiler with no pool refuses to allocate, free and report, and logs the same line for
    // each of the three calls.
    CMemPoolProfiler orphan(nullptr);
    LogCapture capture;
    EXPECT_EQ(orphan.Alloc(8, 0, nullptr), nullptr);
    EXPECT_FALSE(orphan.Free(&capture));
    orphan.OutputStats();
    EXPECT_EQ(capture.Texts(), std::vector<std::string>(3, "m_pPool is NULL"));
}

TEST(CMemPoolProfiler, OnlyTheFirstProfilerAttaches)
{
    CMemPool pool("two profilers");
    std::vector<std::string> vecFirst, vecSecond;
    std::vector<VisitedBlock> vecBlocks;
    CMemPoolProfiler first(&pool);
    first.AddVisitor(std::make_unique<RecordingVisitor>(vecFirst, vecBlocks));
    CMemPoolProfiler second(&pool);
    second.AddVisitor(std::make_unique<RecordingVisitor>(vecSecond, vecBlocks));
    pool.OutputStats();
    // Only begin and end, since the first profiler holds no blocks.
    EXPECT_EQ(vecFirst.size(), 2u);
    EXPECT_TRUE(vecSecond.empty());
}
