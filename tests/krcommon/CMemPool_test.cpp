/*
 * Tests CMemPool: requests of up to 128 bytes are rounded up to a multiple of 4 and served from
 * fixed-size regions, and larger ones go to a variable heap. Each region page starts with a
 * 28-byte header whose first field is the slot size, followed by slots handed out from a
 * last-freed-first list and then carved in order. A region emptied of blocks gives its page back,
 * and the page comes back cleared. The tests read page layouts directly through the helpers below,
 * check the counters and report lines, exhaust small pools to reach the fatal out-of-memory path,
 * and log through outputs that allocate from the pool to show no lock is held while logging.
 */
#include "krcommon/CMemPool.h"

#include "krcommon/CKRCharAllocator.h"
#include "krcommon/CKRString.h"
#include "krcommon/CLogOutput.h"
#include "krcommon/CLogOutput_Std.h"
#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <new>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::uintptr_t PageOf(const CMemPool& pool, const void* pv)
{
    // Rounds down to the start of the pool's page, which relies on the page size being a power of
    // two.
    return reinterpret_cast<std::uintptr_t>(pv) & ~(std::uintptr_t(pool.GetPageSize()) - 1);
}

std::uintptr_t OffsetInPage(const CMemPool& pool, const void* pv)
{
    return reinterpret_cast<std::uintptr_t>(pv) - PageOf(pool, pv);
}

// The block size recorded at the start of a region page.
std::int32_t RegionBlockSize(const CMemPool& pool, const void* pv)
{
    std::int32_t nBlockSize = 0;
    // Copied out with memcpy rather than read through a cast pointer.
    std::memcpy(&nBlockSize, reinterpret_cast<const void*>(PageOf(pool, pv)), sizeof(nBlockSize));
    return nBlockSize;
}

// Sets a channel's level for the life of the object.
class ChannelLevel
{
public:
    // Saves the old maximum level before setting the new one, and the destructor restores it, so a
    // failing assertion still leaves the channel as it was.
    ChannelLevel(CLogChannel& channel, int nLevel) : m_channel(channel), m_nOld(channel.GetMaxOutputLogLevel())
    {
        m_channel.SetMaxOutputLogLevel(nLevel);
    }
    ~ChannelLevel() { m_channel.SetMaxOutputLogLevel(m_nOld); }

private:
    CLogChannel& m_channel;
    int m_nOld;
};

} // namespace

TEST(CMemPool, SizesGoToTheirClassOrTheVariableHeap)
{
    CMemPool pool("size classes");
    struct Case
    {
        std::size_t uSize;
        int nClassSize; // 0: the variable heap
    };
    // Sizes up to 128 round up to the next multiple of 4, e.g. 13 to 16 and 125 to 128; 129 and
    // above go to the variable heap.
    const Case aCases[] = {{1, 4}, {4, 4}, {5, 8}, {13, 16}, {125, 128}, {128, 128}, {129, 0}, {5000, 0}};
    std::vector<void*> vecBlocks;
    for (const Case& c : aCases)
    {
        void* pv = pool.Alloc(c.uSize);
        ASSERT_NE(pv, nullptr) << c.uSize;
        // Filling the whole requested size checks that the block really holds it.
        std::memset(pv, 0x5A, c.uSize);
        EXPECT_EQ(pool.IsRegionSlot(pv), c.nClassSize != 0) << c.uSize;
        if (c.nClassSize != 0)
        {
            // The class size is stored at the start of the block's page.
            EXPECT_EQ(RegionBlockSize(pool, pv), c.nClassSize) << c.uSize;
        }
        vecBlocks.push_back(pv);
    }
    EXPECT_FALSE(pool.IsEmpty());
    for (void* pv : vecBlocks)
        EXPECT_TRUE(pool.Free(pv));
    EXPECT_TRUE(pool.IsEmpty());
    // Freeing null succeeds.
    EXPECT_TRUE(pool.Free(nullptr));
}

TEST(CMemPool, AllocOfZeroIsRefused)
{
    CMemPool pool("zero");
    LogCapture capture;
    EXPECT_EQ(pool.Alloc(0), nullptr);
    const CapturedLogLine* pLine = capture.Find("size > 0 is false");
    ASSERT_NE(pLine, nullptr) << capture.Dump();
    EXPECT_EQ(pLine->strFunction, "CMemPool::Alloc");
    EXPECT_EQ(pLine->strFile, "CMemPool.cpp");
}

TEST(CMemPool, RegionsHoldTheirSlotsAfterA28ByteHeader)
{
    CMemPool pool("regions");
    // The slot counts and offsets below assume 4096-byte pages.
    ASSERT_EQ(pool.GetPageSize(), 4096u);
    // (4096 - 28) / 4 = 1017 slots; for 128-byte slots, 4068 / 128 rounds down to 31.
    EXPECT_EQ(pool.GetSlotsPerRegion(4), 1017);
    EXPECT_EQ(pool.GetSlotsPerRegion(128), 31);

    // The 8-byte block has a region of its own, so it takes no slot from the 4-byte region.
    void* pv8 = pool.Alloc(8);
    EXPECT_EQ(OffsetInPage(pool, pv8), 28u);

    std::vector<void*> vecBlocks;
    for (int i = 0; i < 1018; ++i)
        vecBlocks.push_back(pool.Alloc(4));
    const std::uintptr_t first = PageOf(pool, vecBlocks[0]);
    for (int i = 0; i < 1017; ++i)
    {
        ASSERT_EQ(PageOf(pool, vecBlocks[i]), first) << i;
        // Slot i sits at 28 + 4 * i, so the last one, i = 1016, ends exactly at the page end,
        // 4096.
        ASSERT_EQ(OffsetInPage(pool, vecBlocks[i]), 28u + 4u * static_cast<unsigned>(i)) << i;
    }
    // The 1018th live block opens a second region.
    EXPECT_NE(PageOf(pool, vecBlocks[1017]), first);
    EXPECT_EQ(OffsetInPage(pool, vecBlocks[1017]), 28u);

    for (void* pv : vecBlocks)
        ASSERT_TRUE(pool.Free(pv));
    ASSERT_TRUE(pool.Free(pv8));
    EXPECT_TRUE(pool.IsEmpty());
}

TEST(CMemPool, AnEmptiedRegionIsDecommittedAndItsPageReusedFirst)
{
    CMemPool pool("decommit");
    std::vector<void*> vecBlocks;
    // 31 blocks of 128 bytes fill exactly one region.
    for (int i = 0; i < pool.GetSlotsPerRegion(128); ++i)
    {
        vecBlocks.push_back(pool.Alloc(128));
        std::memset(vecBlocks.back(), 0xAB, 128);
    }
    const std::uintptr_t page = PageOf(pool, vecBlocks[0]);
    void* pOther = pool.Alloc(64); // keeps a second region alive

    MemUsage before;
    pool.AddMemUsageFromSizeClasses(before);
    // One page for the full 128-byte region and one for the 64-byte region.
    EXPECT_EQ(before.m_uCommitted, 2 * pool.GetPageSize());

    for (void* pv : vecBlocks)
        ASSERT_TRUE(pool.Free(pv));
    MemUsage after;
    pool.AddMemUsageFromSizeClasses(after);
    // Emptying the 128-byte region takes its page out of the committed count.
    EXPECT_EQ(after.m_uCommitted, pool.GetPageSize());

    // A region of another class takes the given-back page, whose old bytes are gone.
    unsigned char* pNew = static_cast<unsigned char*>(pool.Alloc(20));
    EXPECT_EQ(PageOf(pool, pNew), page);
    EXPECT_EQ(OffsetInPage(pool, pNew), 28u);
    // All 20 bytes read zero, although the page last held 0xAB.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(pNew[i], 0) << i;

    EXPECT_TRUE(pool.Free(pNew));
    EXPECT_TRUE(pool.Free(pOther));
    EXPECT_TRUE(pool.IsEmpty());
}

// Many regions emptied at once, more than the pool keeps for reuse: every page comes back cleared,
// whether it was kept or given back, and the pool counts none of them as committed meanwhile.
TEST(CMemPool, EveryEmptiedPageComesBackCleared)
{
    CMemPool pool("many emptied");
    // With 4096-byte pages this is 2048 regions of 31 slots each, 63488 blocks in all.
    const std::size_t nRegions = (std::size_t(8) << 20) / pool.GetPageSize();
    const std::size_t nBlocks = nRegions * static_cast<std::size_t>(pool.GetSlotsPerRegion(128));
    std::vector<void*> vecBlocks;
    vecBlocks.reserve(nBlocks);
    for (std::size_t n = 0; n < nBlocks; ++n)
    {
        vecBlocks.push_back(pool.Alloc(128));
        std::memset(vecBlocks.back(), 0xAB, 128);
    }
    for (void* pv : vecBlocks)
        ASSERT_TRUE(pool.Free(pv));
    MemUsage emptied;
    pool.AddMemUsageFromSizeClasses(emptied);
    // No emptied page counts as committed, whether the pool kept it or gave it back.
    EXPECT_EQ(emptied.m_uCommitted, 0u);

    // Another size class takes the pages again, its first slot where the old blocks' bytes lay.
    const unsigned char aZero[64] = {};
    for (std::size_t n = 0; n < nRegions; ++n)
    {
        vecBlocks[n] = pool.Alloc(64);
        ASSERT_EQ(OffsetInPage(pool, vecBlocks[n]), 28u) << n;
        ASSERT_EQ(std::memcmp(vecBlocks[n], aZero, sizeof(aZero)), 0) << n;
        // Filling the rest of the region makes the next 64-byte request open a new region, so each
        // round of the loop takes one more page.
        for (int nSlot = 1; nSlot < pool.GetSlotsPerRegion(64); ++nSlot)
            ASSERT_NE(pool.Alloc(64), nullptr);
    }
    for (std::size_t n = 0; n < nRegions; ++n)
    {
        const unsigned char* pPage = reinterpret_cast<const unsigned char*>(PageOf(pool, vecBlocks[n]));
        // Every byte after the header is checked, not only the first slot.
        for (std::size_t nByte = 28; nByte < pool.GetPageSize(); ++nByte)
            ASSERT_NE(pPage[nByte], 0xAB) << n << " " << nByte;
    }
}

TEST(CMemPool, AllocationsReuseFreedSlotsFirst)
{
    CMemPool pool("reuse");
    void* pA = pool.Alloc(32);
    void* pB = pool.Alloc(32);
    void* pC = pool.Alloc(32);
    ASSERT_TRUE(pool.Free(pB));
    ASSERT_TRUE(pool.Free(pA));
    // Last freed, first handed out; then the carving goes on.
    EXPECT_EQ(pool.Alloc(32), pA);
    EXPECT_EQ(pool.Alloc(32), pB);
    void* pD = pool.Alloc(32);
    // The carving goes on right after the highest slot handed out so far.
    EXPECT_EQ(static_cast<char*>(pD), static_cast<char*>(pC) + 32);
    for (void* pv : {pA, pB, pC, pD})
        ASSERT_TRUE(pool.Free(pv));
    EXPECT_TRUE(pool.IsEmpty());
}

TEST(CMemPool, FreeingTheFirstFreeSlotAgainIsRefused)
{
    CMemPool pool("double free");
    void* pA = pool.Alloc(12);
    void* pB = pool.Alloc(12);
    ASSERT_TRUE(pool.Free(pA));
    {
        LogCapture capture;
        // pA now heads the free list, so freeing it again is caught by comparing it with the list
        // head, and Free returns false.
        EXPECT_FALSE(pool.Free(pA));
        EXPECT_TRUE(capture.Has("pRegion->m_pFreeBlockList != pvBlock is false")) << capture.Dump();
        EXPECT_TRUE(capture.Has("Call FreeFixed(pFixedSizeRegion, pvBlock) failed")) << capture.Dump();
    }
    // The block is listed once: it comes back once, then new slots follow.
    EXPECT_EQ(pool.Alloc(12), pA);
    void* pC = pool.Alloc(12);
    EXPECT_NE(pC, pA);
    for (void* pv : {pA, pB, pC})
        ASSERT_TRUE(pool.Free(pv));
    EXPECT_TRUE(pool.IsEmpty());
}

TEST(CMemPool, CountsWhatItHolds)
{
    CMemPool pool("counters");
    std::vector<void*> vecBlocks;
    for (int i = 0; i < 10; ++i)
        vecBlocks.push_back(pool.Alloc(16));
    void* pLarge = pool.Alloc(1000);

    MemUsage fixed;
    pool.AddMemUsageFromSizeClasses(fixed);
    // Ten blocks of 16 bytes give 160 bytes allocated in one committed page.
    EXPECT_EQ(fixed.m_uAllocations, 10u);
    EXPECT_EQ(fixed.m_uAllocated, 160u);
    EXPECT_EQ(fixed.m_uCommitted, 4096u);
    // A 16-byte region holds 4068 / 16 = 254 slots, so 4096 - 4064 = 32 bytes are overhead, the
    // figure in the report row below.
    EXPECT_EQ(fixed.m_uOverhead, 4096u - 254u * 16u);

    LogCapture capture;
    pool.OutputStats();
    const std::vector<std::string> vecTexts = capture.Texts();
    const std::string strDivider = "---------------------------+------------+----------------+----------------+------"
                                   "----------+----------------+--------+------------";
    // The rows checked are the divider, the header, the 16-byte row, a second divider, and then
    // the page table, variable heap and total rows.
    ASSERT_GE(vecTexts.size(), 9u) << capture.Dump();
    EXPECT_EQ(vecTexts[0], strDivider);
    EXPECT_EQ(vecTexts[1], "                Alloc Size | Num Allocs |   Committed    |   Allocated    |      Free     "
                           " |    Overhead    | % Free | % Overhead");
    EXPECT_EQ(vecTexts[3], "                        16 |         10 |    0 0004 0000 |    0 0000 0160 |    0 0003 0832 "
                           "|    0 0000 0032 |    95% |         0%");
    EXPECT_EQ(vecTexts[4], strDivider);
    EXPECT_EQ(vecTexts[5].substr(0, 28), "                Page Table |");
    EXPECT_EQ(vecTexts[6].substr(0, 41), "                  Var Heap |          1 |");
    // The total of 11 is the ten fixed blocks plus the 1000-byte one.
    EXPECT_EQ(vecTexts[8].substr(0, 41), "                     Total |         11 |");
    // Report rows are logged at level 7.
    EXPECT_EQ(capture.Lines()[3].nLevel, 7);
    EXPECT_EQ(capture.Lines()[3].strChannel, "KR Common");

    for (void* pv : vecBlocks)
        ASSERT_TRUE(pool.Free(pv));
    ASSERT_TRUE(pool.Free(pLarge));
    EXPECT_TRUE(pool.IsEmpty());
}

TEST(CMemPool, ReportsFindPoolsByIndexAndName)
{
    CMemPool pool("report by name");
    void* pv = pool.Alloc(40);

    LogCapture capture;
    CMemPool::OutputStatsForHeapsWithName("report by name");
    EXPECT_TRUE(capture.HasSubstring("with name 'report by name'")) << capture.Dump();
    // The report found by name shows this pool's single 40-byte block.
    EXPECT_TRUE(capture.HasSubstring("                        40 |          1 |")) << capture.Dump();

    capture.Clear();
    CMemPool::OutputStatsForHeapsWithName("no pool has this name");
    EXPECT_TRUE(capture.Has("No heaps found with name 'no pool has this name'"));
    // Out-of-range indices on both sides are refused and logged at level 1.
    CMemPool::OutputStatsForHeap(-1);
    CMemPool::OutputStatsForHeap(64);
    EXPECT_TRUE(capture.Has("Invalid heap -1"));
    EXPECT_TRUE(capture.Has("Invalid heap 64"));
    EXPECT_EQ(capture.Find("Invalid heap -1")->nLevel, 1);

    capture.Clear();
    CMemPool::OutputStatsForAllHeaps();
    // The all-heaps report also shows the process memory lines and lists this pool by name.
    for (const char* szLine : {"    Image: ", "   Mapped: ", "  Private: ", "    Total: "})
        EXPECT_TRUE(capture.HasSubstring(szLine)) << szLine << "\n" << capture.Dump();
    EXPECT_TRUE(capture.HasSubstring(" report by name ")) << capture.Dump();

    // The string pool exists and holds the strings' storage.
    capture.Clear();
    const CKRString strLong(100, 'x');
    CMemPool::OutputStatsForHeapsWithName("CKRString");
    EXPECT_TRUE(capture.HasSubstring("with name 'CKRString'")) << capture.Dump();

    ASSERT_TRUE(pool.Free(pv));
}

TEST(CMemPool, RunningOutOfMemoryIsFatalAndThrows)
{
    struct Case
    {
        const char* szName;
        std::size_t uReservation;
        std::size_t uVarHeapMaximum;
        std::size_t uBlockSize;
        int nBlocksThatFit;
        std::vector<std::string> vecChecks;
    };
    const Case aCases[] = {
        // One usable region page: the first page of a reservation is never used.
        {"few pages", 2 * 4096, 0, 128, 31, {"Creation of pAddressSpace failed", "Creation of pNewRegion failed"}},
        {"small heap", CMemPool::DEFAULT_RESERVATION_BYTES, 2000, 600, 3, {}},
    };
    for (const Case& c : aCases)
    {
        // Each case gets its own reservation size and variable heap maximum.
        CMemPool pool(c.szName, c.uReservation, c.uVarHeapMaximum);
        std::vector<void*> vecBlocks;
        // The blocks that fit exhaust the pool: one region of 31 slots of 128 bytes, or three
        // 600-byte blocks taking 1800 of the 2000-byte heap, so one more does not fit.
        for (int i = 0; i < c.nBlocksThatFit; ++i)
            vecBlocks.push_back(pool.Alloc(c.uBlockSize));

        LogCapture capture;
        // The fatal message goes to standard error, so standard error is captured for the check
        // below.
        StreamCapture stdErr(STDERR_FILENO);
        // The failing allocation throws std::bad_alloc rather than returning null.
        EXPECT_THROW(pool.Alloc(c.uBlockSize), std::bad_alloc) << c.szName;
        const std::string strErr = stdErr.Finish();

        for (const std::string& strCheck : c.vecChecks)
            EXPECT_TRUE(capture.Has(strCheck)) << strCheck << "\n" << capture.Dump();
        const std::string strFail = "Failed to allocate block of size " + std::to_string(c.uBlockSize) + " bytes";
        const CapturedLogLine* pLine = capture.Find(strFail);
        ASSERT_NE(pLine, nullptr) << capture.Dump();
        EXPECT_EQ(pLine->nLevel, 0);
        EXPECT_EQ(pLine->strChannel, "KR Common");
        EXPECT_EQ(pLine->strFunction, "CMemPool::Alloc");
        EXPECT_NE(strErr.find("Fatal Error: Out of Memory\n"), std::string::npos) << strErr;

        // Giving a block back makes room again.
        ASSERT_TRUE(pool.Free(vecBlocks.back()));
        // The freed room takes the same request again.
        vecBlocks.back() = pool.Alloc(c.uBlockSize);
        for (void* pv : vecBlocks)
            ASSERT_TRUE(pool.Free(pv));
        EXPECT_TRUE(pool.IsEmpty());
    }

    // The fatal line also lands in the fatal-error log.
    bool bLogged = false;
    // The fatal-error log is searched for anywhere under the temporary root.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TempDir::Root()))
    {
        if (entry.path().filename().string().rfind("FatalErrors_", 0) == 0 &&
            TempDir::ReadFile(entry.path()).find("Out of Memory") != std::string::npos)
            bLogged = true;
    }
    EXPECT_TRUE(bLogged);
}

TEST(CMemPool, TraceLinesAtLevel15)
{
    CMemPool pool("trace");
    // Level 15 turns on the pool's trace lines for this test only.
    ChannelLevel level(KRCOMMON, 15);
    LogCapture capture;
    void* pA = pool.Alloc(8);
    void* pB = pool.Alloc(8);
    ASSERT_TRUE(pool.Free(pA));
    // pC takes pA's freed slot, so its trace line names pA's address.
    void* pC = pool.Alloc(8);
    ASSERT_TRUE(pool.Free(pB));
    ASSERT_TRUE(pool.Free(pC));
    const std::vector<std::string> vecTexts = capture.Texts();
    const char* const aszExpected[] = {"Created new region 0x", "8 => 0x", "Allocating new block 0x",
                                       "Freeing block 0x", "Allocating first free block 0x"};
    for (const char* szPrefix : aszExpected)
        EXPECT_TRUE(capture.HasSubstring(szPrefix)) << szPrefix << "\n" << capture.Dump();
    // The address is printed as 0x followed by 16 upper-case hex digits.
    const CapturedLogLine* pLine = capture.Find("Allocating first free block " +
                                                CKRString::FormatString("0x%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(pA)).ToStdString() +
                                                " of size 8");
    ASSERT_NE(pLine, nullptr) << capture.Dump();
    EXPECT_EQ(pLine->nLevel, 15);
    EXPECT_EQ(pLine->strFunction, "CMemPool::AllocFixed");
}

TEST(CMemPool, TracingThroughAnOutputThatAllocatesDoesNotRecurse)
{
    // The standard output formats every line into pooled strings.
    ChannelLevel level(KRCOMMON, 15);
    CLogOutput_Std::Install();
    StreamCapture stdErr(STDERR_FILENO);
    {
        // Freeing this string's storage logs a trace line through the standard output, which
        // itself allocates from the same pool.
        const CKRString strLong(40, 'y');
        EXPECT_EQ(strLong.size(), 40u);
    }
    CLogOutput_Std::Uninstall();
    const std::string strErr = stdErr.Finish();
    // The trace line reaching standard error shows that logging from inside Free ran to its end.
    EXPECT_NE(strErr.find("Freeing block 0x"), std::string::npos);
}

namespace {

// An output that takes and gives back a block of every size class of the string pool for each
// line, as an output that formats its lines might.
class CAllocatingOutput : public CLogOutput
{
public:
    void WriteString(const CKRString&) override {}
    void Output(const CLogChannel&, LogElapsed, int, const char*, const char*, int, const char* szText) override
    {
        // One allocation for each size class from 1 up to MAX_FIXED_SIZE, in strides of
        // SIZE_CLASS_STEP.
        for (std::size_t uSize = 1; uSize <= CMemPool::MAX_FIXED_SIZE; uSize += CMemPool::SIZE_CLASS_STEP)
            KRCharHeapFree(KRCharHeapAlloc(uSize));
        // Texts are kept so they can be checked after the output is removed.
        m_vecTexts.emplace_back(szText);
    }
    bool HasSubstring(const std::string& strPart) const
    {
        for (const std::string& strText : m_vecTexts)
        {
            if (strText.find(strPart) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    std::vector<std::string> m_vecTexts;
};

} // namespace

TEST(CMemPool, TheStringPoolReportsThroughAnOutputThatAllocatesFromIt)
{
    // The pool must not hold a lock while it logs: the lines come back into the same size class.
    // A second thread is alive meanwhile, since a lone thread takes the locks without waiting.
    std::promise<void> done;
    // The waiter blocks on the future until the end of the test.
    std::thread waiter([future = done.get_future()]() mutable { future.wait(); });
    const auto spOutput = std::make_shared<CAllocatingOutput>();
    LogAddOutput(spOutput);
    void* pA = KRCharHeapAlloc(12);
    void* pB = KRCharHeapAlloc(12);
    KRCharHeapFree(pA);
    // The second free of pA fails the head-of-list check; its error lines go through the output,
    // which allocates and frees blocks of the same 12-byte class.
    KRCharHeapFree(pA);
    {
        ChannelLevel level(KRCOMMON, 15);
        // With tracing on, both the allocation and the free log trace lines while inside the pool.
        KRCharHeapFree(KRCharHeapAlloc(12));
    }
    LogRemoveOutput(spOutput);
    KRCharHeapFree(pB);
    // Fulfilling the promise lets the waiter finish, so join returns.
    done.set_value();
    waiter.join();
    EXPECT_TRUE(spOutput->HasSubstring("pRegion->m_pFreeBlockList != pvBlock is false"));
    EXPECT_TRUE(spOutput->HasSubstring("Allocating first free block 0x"));
    EXPECT_TRUE(spOutput->HasSubstring("Freeing block 0x"));
}
