// The pools' usage counters and diagnostic reports.

#include "krcommon/CInt.h"
#include "krcommon/CKRString.h"
#include "krcommon/CMemPool.h"
#include "krcommon/CMemPoolProfiler.h"
#include "krcommon/CMemPool_Posix.h"
#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"

#include <cinttypes>
#include <cstring>

namespace {

const char* const REPORT_DIVIDER = "---------------------------+------------+----------------+----------------+-------"
                                   "---------+----------------+--------+------------";
const char* const ADDRESS_SPACE_DIVIDER = "--------------------------------------------------";

// Megabytes, kilobytes and bytes.
CKRString FormatPoolSize(std::uint64_t uBytes)
{
    // Prints megabytes, then the kilobytes and bytes below them, each zero-padded to four digits
    // and always under 1024. For example, 5,000,000 bytes prints as "   4 0786 0832".
    return CKRString::FormatString("%4" PRIu64 " %04" PRIu64 " %04" PRIu64, uBytes >> 20, (uBytes >> 10) & 1023,
                                   uBytes & 1023);
}

int Percent(std::uint64_t uPart, std::uint64_t uWhole)
{
    // Integer division truncates, so 1 of 3 gives 33; an empty whole gives 0 rather than dividing
    // by zero.
    return uWhole == 0 ? 0 : static_cast<int>(uPart * 100 / uWhole);
}

void OutputStatsHeader(const char* szColumnTitle)
{
    KR_LOG(KRCOMMON, LVL_INFO, "%s", REPORT_DIVIDER);
    KR_LOG(KRCOMMON, LVL_INFO,
           " %25s | Num Allocs |   Committed    |   Allocated    |      Free      |    Overhead    | %% Free | %% "
           "Overhead",
           szColumnTitle);
    KR_LOG(KRCOMMON, LVL_INFO, "%s", REPORT_DIVIDER);
}

void OutputStatsRow(const char* szRowTitle, const MemUsage& usage)
{
    // Returns before the four size strings are built when info lines would not be output anyway.
    if (LVL_INFO > KRCOMMON.GetMaxOutputLogLevel())
        return;
    // Whatever is committed but neither allocated nor overhead is free; the variable heap's row
    // has committed equal to allocated and no overhead, so it shows 0 free.
    const std::uint64_t uFree = usage.m_uCommitted - usage.m_uAllocated - usage.m_uOverhead;
    KR_LOG(KRCOMMON, LVL_INFO, " %25s | % 10" PRId64 " | %s | %s | %s | %s |  % 4d%% |      % 4d%%", szRowTitle,
           static_cast<std::int64_t>(usage.m_uAllocations), FormatPoolSize(usage.m_uCommitted).c_str(),
           FormatPoolSize(usage.m_uAllocated).c_str(), FormatPoolSize(uFree).c_str(),
           FormatPoolSize(usage.m_uOverhead).c_str(), Percent(uFree, usage.m_uCommitted),
           Percent(usage.m_uOverhead, usage.m_uCommitted));
}

void OutputAddressSpaceLine(const char* szTitle, std::uint64_t uCommitted, std::uint64_t uReserved)
{
    KR_LOG(KRCOMMON, LVL_INFO, "%9s: %s / %s", szTitle, FormatPoolSize(uCommitted).c_str(),
           FormatPoolSize(uReserved).c_str());
}

// False when the maps file cannot be read or parsed, and then OutputStatsForAllHeaps prints
// nothing at all.
bool OutputAddressSpace()
{
    AddressSpaceUsage usage;
    if (KR_CALL_FAILED(QueryAddressSpace(usage)))
        return false;
    KR_LOG(KRCOMMON, LVL_INFO, "%s", ADDRESS_SPACE_DIVIDER);
    OutputAddressSpaceLine("Image", usage.m_uImageCommitted, usage.m_uImageReserved);
    OutputAddressSpaceLine("Mapped", usage.m_uMappedCommitted, usage.m_uMappedReserved);
    OutputAddressSpaceLine("Private", usage.m_uPrivateCommitted, usage.m_uPrivateReserved);
    KR_LOG(KRCOMMON, LVL_INFO, "%s", ADDRESS_SPACE_DIVIDER);
    OutputAddressSpaceLine("Total", usage.m_uImageCommitted + usage.m_uMappedCommitted + usage.m_uPrivateCommitted,
                           usage.m_uImageReserved + usage.m_uMappedReserved + usage.m_uPrivateReserved);
    KR_LOG(KRCOMMON, LVL_INFO, "%s", ADDRESS_SPACE_DIVIDER);
    return true;
}

} // namespace

void CMemPool::AddSizeClassUsage(const SizeClass& sizeClass, MemUsage& rUsage) const
{
    const std::uint64_t uBlockSize = static_cast<std::uint64_t>(sizeClass.m_allocSize);
    // The untouched tail between m_pNextBlock and m_pEndBlock counts as free in whole blocks only:
    // 100 bytes left with 32-byte blocks gives 96.
    std::uint64_t uFree = (sizeClass.m_pEndBlock - sizeClass.m_pNextBlock) / uBlockSize * uBlockSize;
    // Each region adds SlotCount times the block size as usable and its free count times the block
    // size as free, and the rest of a page counts as overhead. With a 4096-byte page, 48-byte
    // blocks, 80 slots and 10 free, a region gives 3840 usable, 256 overhead, 480 free, and so
    // 3360 allocated in 70 allocations. m_allocSize must not be zero, since it divides.
    std::uint64_t uUsable = 0;
    std::uint64_t uOverhead = 0;
    for (Link list : {sizeClass.m_pRegionsWithFree, sizeClass.m_pRegionsFull})
    {
        // A link of 0 ends a region list.
        for (Link link = list; link != 0; link = RegionAt(link)->m_pNext)
        {
            const Region* pRegion = RegionAt(link);
            const std::uint64_t uRegionUsable = static_cast<std::uint64_t>(SlotCount(pRegion)) * uBlockSize;
            uFree += static_cast<std::uint64_t>(pRegion->m_nFreeCount) * uBlockSize;
            uUsable += uRegionUsable;
            // Each region is counted as one page: whatever its slots do not fill is charged as
            // overhead.
            uOverhead += m_pageSize - uRegionUsable;
        }
    }
    const std::uint64_t uAllocated = uUsable - uFree;
    rUsage.m_uAllocated += uAllocated;
    rUsage.m_uAllocations += uAllocated / uBlockSize;
    rUsage.m_uOverhead += uOverhead;
    rUsage.m_uCommitted += uUsable + uOverhead;
}

void CMemPool::LockSizeClasses()
{
    // Takes every class lock in array order, and UnlockSizeClasses releases them in the same
    // order.
    for (SizeClass& rClass : m_aSizeClasses)
        rClass.m_lock.lock();
}

void CMemPool::UnlockSizeClasses()
{
    for (SizeClass& rClass : m_aSizeClasses)
        rClass.m_lock.unlock();
}

void CMemPool::SizeClassUsages(MemUsage (&aUsage)[NUM_SIZE_CLASSES])
{
    // One moment for all classes, so the figures add up.
    LockSizeClasses();
    // The figures are added into aUsage, not written over it.
    for (int nClass = 0; nClass < NUM_SIZE_CLASSES; ++nClass)
        AddSizeClassUsage(m_aSizeClasses[nClass], aUsage[nClass]);
    UnlockSizeClasses();
}

void CMemPool::AddMemUsageFromSizeClasses(MemUsage& rUsage)
{
    MemUsage aUsage[NUM_SIZE_CLASSES];
    SizeClassUsages(aUsage);
    for (const MemUsage& usage : aUsage)
        rUsage.Add(usage);
}

// Adds nothing, so the Page Table row reports zero figures.
void CMemPool::AddMemUsageFromPageTable(MemUsage&) const
{
}

void CMemPool::AddMemUsageFromVarHeap(const KRVarHeap* hHeap, MemUsage& rUsage)
{
    if (hHeap == nullptr)
        return;
    // The C heap's own bookkeeping is not visible; the heap counts what it handed out.
    const std::uint64_t uBytes = hHeap->m_uBytes.load(std::memory_order_relaxed);
    rUsage.m_uAllocations += hHeap->m_uBlocks.load(std::memory_order_relaxed);
    rUsage.m_uAllocated += uBytes;
    // The heap's counted bytes are both committed and allocated, with no overhead, because the C
    // heap's own bookkeeping cannot be seen.
    rUsage.m_uCommitted += uBytes;
}

void CMemPool::OutputStats()
{
    // Taken first and reported after, since the report's lines are pooled strings.
    MemUsage aUsage[NUM_SIZE_CLASSES];
    SizeClassUsages(aUsage);
    MemUsage total;
    OutputStatsHeader("Alloc Size");
    for (int nClass = 0; nClass < NUM_SIZE_CLASSES; ++nClass)
    {
        const SizeClass& rPool = m_aSizeClasses[nClass];
        const MemUsage& usage = aUsage[nClass];
        // Classes that have nothing committed are left out of both the rows and the total.
        if (usage.m_uCommitted == 0)
            continue;
        CKRString strAllocSize;
        // A failed conversion ends the report here: the page table, variable heap and total rows
        // are not printed.
        if (KR_CALL_FAILED(CInt::ToString(rPool.m_allocSize, strAllocSize)))
            return;
        OutputStatsRow(strAllocSize.c_str(), usage);
        total.Add(usage);
    }
    KR_LOG(KRCOMMON, LVL_INFO, "%s", REPORT_DIVIDER);
    MemUsage pageTable;
    AddMemUsageFromPageTable(pageTable);
    OutputStatsRow("Page Table", pageTable);
    total.Add(pageTable);
    MemUsage varHeap;
    AddMemUsageFromVarHeap(m_hVarHeap, varHeap);
    OutputStatsRow("Var Heap", varHeap);
    total.Add(varHeap);
    KR_LOG(KRCOMMON, LVL_INFO, "%s", REPORT_DIVIDER);
    OutputStatsRow("Total", total);

    // The profiler's block report, if a profiler is registered, follows the pool's table.
    if (CMemPoolProfiler* pProfiler = m_pProfiler.load(); pProfiler != nullptr)
        pProfiler->OutputStats();
}

void CMemPool::OutputStatsForAllHeaps()
{
    if (!OutputAddressSpace())
        return;

    // Each pool's variable heap is one heap of the reports, numbered by its place in the pool list;
    // the reports show at most 64.
    std::lock_guard<std::recursive_mutex> lock(AllPoolsMutex());
    const std::vector<CMemPool*>& rVecAllPools = AllPools();
    const int nNumHeaps = static_cast<int>(rVecAllPools.size());
    // With more than 64 pools no heap table is printed, though the address-space block above
    // already was.
    if (KR_IS_FALSE(nNumHeaps <= 64))
        return;

    MemUsage total;
    OutputStatsHeader("Heap");
    for (int nHeap = 0; nHeap < nNumHeaps; ++nHeap)
    {
        CMemPool* pPool = rVecAllPools[static_cast<std::size_t>(nHeap)];
        MemUsage usage;
        AddMemUsageFromVarHeap(pPool->m_hVarHeap, usage);
        pPool->AddMemUsageFromSizeClasses(usage);
        pPool->AddMemUsageFromPageTable(usage);
        // Each row is titled with the pool's name and its index, which is the number
        // OutputStatsForHeap takes.
        const CKRString strRowTitle = CKRString::FormatString("%s %d", pPool->GetName(), nHeap);
        OutputStatsRow(strRowTitle.c_str(), usage);
        total.Add(usage);
    }
    KR_LOG(KRCOMMON, LVL_INFO, "%s", REPORT_DIVIDER);
    OutputStatsRow("Total", total);
}

void CMemPool::OutputStatsForHeap(int nHeap)
{
    // The pool list mutex is held for the whole report, so the list cannot change while the chosen
    // pool reports.
    std::lock_guard<std::recursive_mutex> lock(AllPoolsMutex());
    const std::vector<CMemPool*>& rVecAllPools = AllPools();
    const int nNumHeaps = static_cast<int>(rVecAllPools.size());
    if (KR_IS_FALSE(nNumHeaps <= 64))
        return;
    // The index must name an existing pool in the list, from 0 up to the pool count minus one.
    if (nHeap < 0 || nHeap >= nNumHeaps)
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "Invalid heap %d", nHeap);
        return;
    }
    rVecAllPools[static_cast<std::size_t>(nHeap)]->OutputStats();
}

void CMemPool::OutputStatsForHeapsWithName(const char* szName)
{
    if (KR_HANDED_IN_NULL(szName))
        return;
    std::lock_guard<std::recursive_mutex> lock(AllPoolsMutex());
    const std::vector<CMemPool*>& rVecAllPools = AllPools();
    bool bFound = false;
    // Names are compared exactly with strcmp, and every pool carrying the name is reported, each
    // headed by its index.
    for (std::size_t uHeap = 0; uHeap < rVecAllPools.size(); ++uHeap)
    {
        CMemPool* pPool = rVecAllPools[uHeap];
        if (std::strcmp(pPool->GetName(), szName) != 0)
            continue;
        bFound = true;
        KR_LOG(KRCOMMON, LVL_INFO, "Stats for heap %d with name '%s'", static_cast<int>(uHeap), szName);
        pPool->OutputStats();
    }
    if (!bFound)
        KR_LOG(KRCOMMON, LVL_ERROR, "No heaps found with name '%s'", szName);
}
