/*
 * Implements CMemPool. Alloc sends sizes up to MAX_FIXED_SIZE to one of 32 size classes, which
 * serve them from page-sized regions of the pool's reservation. Larger sizes go to the variable
 * heap, and Free tells the two apart with an address-range test. Under its own spin lock, a class
 * first takes a slot from its first region with free slots, then carves the untouched tail of its
 * current region. Only when both are exhausted does it ask AllocRegion for a page, with the class
 * lock released. The page supply, under m_pageLock, hands out kept committed pages, then
 * decommitted given-back pages, then unused reservation pages; FreeRegion fills the first two.
 * Traces and failure reports are made only after locks are dropped, and thread-local flags keep
 * logging from recursing.
 */
#include "krcommon/CMemPool.h"

#include "krcommon/CMemPool_Posix.h"
#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Defined only for AddressSanitizer builds, so that the leak-sanitizer root-region calls below are
// compiled.
#define KR_MEMPOOL_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_MEMPOOL_LSAN 1
#endif
#endif
#ifdef KR_MEMPOOL_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Trace lines are formatted into strings, which come from a pool again: a trace line made while
// this thread is already tracing is dropped, so level 15 cannot recurse without end.
thread_local bool t_bTracing = false;
// Reporting an exhausted pool formats text too; when that fails as well, it only throws.
thread_local bool t_bReportingOutOfMemory = false;

// Sets the flag for the scope's lifetime and clears it on exit, including exit by exception. It is
// only constructed while the flag is false, so clearing it restores the earlier value.
class CFlagScope
{
public:
    explicit CFlagScope(bool& rbFlag) : m_rbFlag(rbFlag) { m_rbFlag = true; }
    ~CFlagScope() { m_rbFlag = false; }
    CFlagScope(const CFlagScope&) = delete;
    CFlagScope& operator=(const CFlagScope&) = delete;

private:
    bool& m_rbFlag;
};

} // namespace

// The level is tested before the flag, so t_bTracing is touched only when debug output is on. The
// do/while makes the macro a single statement.
#define KR_MEMPOOL_TRACE(...)                                                                      \
    do                                                                                             \
    {                                                                                              \
        if (LVL_DEBUG <= KRCOMMON.GetMaxOutputLogLevel() && !t_bTracing)                           \
        {                                                                                          \
            CFlagScope tracing(t_bTracing);                                                        \
            KR_LOG(KRCOMMON, LVL_DEBUG, __VA_ARGS__);                                              \
        }                                                                                          \
    } while (0)

// Adds every counter of the other usage field by field.
void MemUsage::Add(const MemUsage& usage)
{
    m_uAllocations += usage.m_uAllocations;
    m_uAllocated += usage.m_uAllocated;
    m_uCommitted += usage.m_uCommitted;
    m_uOverhead += usage.m_uOverhead;
}

CMemPool::CMemPool(const char* szName, std::size_t uReservationBytes, std::size_t uVarHeapMaximum)
{
    // The shift becomes the smallest power of two not below the page size, for example 12 for
    // 4096-byte pages.
    m_pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    while ((std::size_t(1) << m_nPageShift) < m_pageSize)
        ++m_nPageShift;

    m_hVarHeap = kr_HeapCreate(uVarHeapMaximum);

    // Whole pages, below 4 GiB so that every offset and region end fits a link.
    const std::size_t uMaxBytes = (std::size_t(1) << 32) - m_pageSize;
    // The reservation is clamped below 4 GiB and rounded down to whole pages. For example, asking
    // for 10000 bytes with 4096-byte pages reserves 8192. If the reserve fails, the size becomes 0
    // and the pointer null, so IsRegionSlot is always false and no unused page can be handed out.
    m_uReservationBytes = std::min(uReservationBytes, uMaxBytes) & ~(m_pageSize - 1);
    if (m_uReservationBytes > 0)
    {
        void* pAddressSpace = kr_VirtualReserve(m_uReservationBytes);
        if (KR_CREATION_FAILED(pAddressSpace))
            m_uReservationBytes = 0;
        m_pReservation = static_cast<char*>(pAddressSpace);
    }
#ifdef KR_MEMPOOL_LSAN
    // Blocks of other heaps may be referred to only from inside region slots.
    if (m_pReservation != nullptr)
        __lsan_register_root_region(m_pReservation, m_uReservationBytes);
#endif
    // Page 0 is skipped so that link 0 can mean none.
    m_pNextPage = static_cast<Link>(m_pageSize);
    // Kept pages are listed without an allocation, under the page lock.
    m_vecKeptPages.reserve(KEPT_PAGE_BYTES / m_pageSize);

    for (int nClass = 0; nClass < NUM_SIZE_CLASSES; ++nClass)
    {
        // Class n serves sizes from 4n+1 to 4n+4, so class 0 takes 1 to 4 bytes and class 31 takes
        // 125 to 128. With 4096-byte pages a region holds (4096-28)/128 = 31 slots of 128 bytes.
        m_aSizeClasses[nClass].m_allocSize = (nClass + 1) * SIZE_CLASS_STEP;
        m_aSizeClasses[nClass].m_nSlotsPerRegion = GetSlotsPerRegion(m_aSizeClasses[nClass].m_allocSize);
    }

    if (szName != nullptr)
    {
        // If copying the name fails, m_szName stays null and GetName returns an empty string.
        m_szName = new (std::nothrow) char[std::strlen(szName) + 1];
        if (!KR_CREATION_FAILED(m_szName))
            std::strcpy(m_szName, szName);
    }
    // Registered last, once the pool is fully built, so reports never see it half-made.
    AddPool(this);
}

CMemPool::~CMemPool()
{
    // Unregistered first, so reports stop seeing the pool before it is torn down. Releasing the
    // reservation then frees every region page at once, including slots still handed out.
    RemovePool(this);
    delete[] m_szName;
    if (m_pReservation != nullptr)
    {
#ifdef KR_MEMPOOL_LSAN
        __lsan_unregister_root_region(m_pReservation, m_uReservationBytes);
#endif
        kr_VirtualRelease(m_pReservation, m_uReservationBytes);
    }
    kr_HeapDestroy(m_hVarHeap);
}

void* CMemPool::Alloc(std::size_t size)
{
    if (KR_IS_FALSE(size > 0))
        return nullptr;

    void* pvBlock = nullptr;
    if (size <= MAX_FIXED_SIZE)
    {
        // The class index is (size-1)/4: for example, 5 bytes gives class 1 (8-byte slots) and 128
        // gives class 31.
        pvBlock = AllocFixed(static_cast<int>((size - 1) / SIZE_CLASS_STEP));
    }
    else if (m_hVarHeap != nullptr)
    {
        pvBlock = kr_HeapAlloc(m_hVarHeap, size);
        if (pvBlock != nullptr)
            m_uVarHeapAllocCount.fetch_add(1, std::memory_order_relaxed);
    }
    if (pvBlock == nullptr)
    {
        // If reporting itself needs pool memory and fails, the inner failure only throws. This
        // avoids a second report inside the first.
        if (!t_bReportingOutOfMemory)
        {
            CFlagScope reporting(t_bReportingOutOfMemory);
            // Always sent, whatever the channel's level.
            LogMessage(KRCOMMON, LVL_FAIL, KR_FUNCTION_NAME, __FILE_NAME__, __LINE__,
                       "Failed to allocate block of size %zu bytes", size);
            LogOutOfMemory();
        }
        throw std::bad_alloc();
    }

    KR_MEMPOOL_TRACE("%zu => 0x%016" PRIXPTR, size, reinterpret_cast<std::uintptr_t>(pvBlock));
    return pvBlock;
}

bool CMemPool::Free(void* pvBlock)
{
    if (pvBlock == nullptr)
        return true;

    // The address range alone decides whether the block is a region slot or a variable-heap block.
    if (IsRegionSlot(pvBlock))
    {
        Region* pFixedSizeRegion = RegionOf(pvBlock);
        if (KR_CALL_FAILED(FreeFixed(pFixedSizeRegion, pvBlock)))
            return false;
        return true;
    }
    if (KR_CALL_FAILED(kr_HeapFree(m_hVarHeap, 0, pvBlock, m_uVarHeapAllocCount)))
        return false;
    return true;
}

int CMemPool::GetSlotsPerRegion(int nBlockSize) const
{
    // The 28-byte region header is subtracted once per page, and leftover bytes that cannot make a
    // whole slot stay unused. For example, 4-byte slots in a 4096-byte page give 1017.
    return static_cast<int>((m_pageSize - sizeof(Region)) / static_cast<std::size_t>(nBlockSize));
}

int CMemPool::SlotCount(const Region* pRegion) const
{
    // The slot count is derived from the region's own bounds rather than from its size class.
    return static_cast<int>((pRegion->m_pEnd - pRegion->m_pFirstBlock) / static_cast<Link>(pRegion->m_nBlockSize));
}

// The hot steps are inline: in position-independent code g++ only inlines functions that cannot be
// replaced at link time.
inline void CMemPool::PushRegion(Region* pRegion, Link& rListHead)
{
    // Inserts at the head of the list in constant time, and points the old head's back link at the
    // new region.
    pRegion->m_pPrev = 0;
    pRegion->m_pNext = rListHead;
    if (rListHead != 0)
        RegionAt(rListHead)->m_pPrev = ToLink(pRegion);
    rListHead = ToLink(pRegion);
}

// Works anywhere in the list and clears both links, so a region in no list has 0 in both.
inline void CMemPool::UnlinkRegion(Region* pRegion, Link& rListHead)
{
    if (pRegion->m_pPrev != 0)
        RegionAt(pRegion->m_pPrev)->m_pNext = pRegion->m_pNext;
    else
        rListHead = pRegion->m_pNext;
    if (pRegion->m_pNext != 0)
        RegionAt(pRegion->m_pNext)->m_pPrev = pRegion->m_pPrev;
    pRegion->m_pPrev = 0;
    pRegion->m_pNext = 0;
}

// Must run under the class lock. A free slot's first four bytes hold the link to the next free
// slot, copied with memcpy because slots are not necessarily aligned for a Link. When the taken
// slot was the last one, the region moves from the with-free list to the full list and its count
// is set to 0. A with-free region whose free list is empty is reported back as EmptyFreeList
// rather than handled here.
inline char* CMemPool::TakeSlot(SizeClass& rClass, SlotSource& rSource)
{
    const auto blockSize = static_cast<Link>(rClass.m_allocSize);
    if (rClass.m_pRegionsWithFree != 0)
    {
        Region* pRegion = RegionAt(rClass.m_pRegionsWithFree);
        if (pRegion->m_pFreeBlockList == 0)
        {
            rSource = SlotSource::EmptyFreeList;
            return nullptr;
        }
        char* pBlock = Address(pRegion->m_pFreeBlockList);
        Link next = 0;
        std::memcpy(&next, pBlock, sizeof(next));
        pRegion->m_pFreeBlockList = next;
        if (next != 0)
        {
            --pRegion->m_nFreeCount;
        }
        else
        {
            pRegion->m_nFreeCount = 0;
            UnlinkRegion(pRegion, rClass.m_pRegionsWithFree);
            PushRegion(pRegion, rClass.m_pRegionsFull);
        }
        rSource = SlotSource::FreeList;
        return pBlock;
    }
    // Carving uses the current region's untouched tail. For 8-byte slots in a fresh 4096-byte
    // page, it runs from offset 28 while at least 8 bytes remain.
    if (rClass.m_pEndBlock - rClass.m_pNextBlock >= blockSize)
    {
        char* pBlock = Address(rClass.m_pNextBlock);
        rClass.m_pNextBlock += blockSize;
        rSource = SlotSource::Carved;
        return pBlock;
    }
    rSource = SlotSource::None;
    return nullptr;
}

void* CMemPool::AllocFixed(int nSizeClass)
{
    SizeClass& rClass = m_aSizeClasses[nSizeClass];
    const int nBlockSize = rClass.m_allocSize;

    SlotSource source = SlotSource::None;
    char* pBlock = nullptr;
    {
        std::lock_guard<CSpinLock> lock(rClass.m_lock);
        pBlock = TakeSlot(rClass, source);
    }

    Region* pUnusedRegion = nullptr;
    if (source == SlotSource::None)
    {
        // The page is made without the class's lock, since that may log; another thread may
        // have made room in the meantime.
        Region* pNewRegion = AllocRegion(nBlockSize);
        if (KR_CREATION_FAILED(pNewRegion))
            return nullptr;
        std::lock_guard<CSpinLock> lock(rClass.m_lock);
        if (rClass.m_pEndBlock - rClass.m_pNextBlock < static_cast<Link>(nBlockSize))
        {
            // The new region goes on the full list because its slots are tracked by carving, not
            // by its free list. The old current region's leftover tail, too small for one slot, is
            // abandoned.
            PushRegion(pNewRegion, rClass.m_pRegionsFull);
            rClass.m_pNextBlock = pNewRegion->m_pFirstBlock;
            rClass.m_pEndBlock = pNewRegion->m_pEnd;
        }
        else
        {
            pUnusedRegion = pNewRegion;
        }
        pBlock = TakeSlot(rClass, source);
        // A carved slot at the new region's first block means this call's own region was used,
        // which is traced as a new region.
        if (source == SlotSource::Carved && ToLink(pBlock) == pNewRegion->m_pFirstBlock)
            source = SlotSource::NewRegion;
    }

    switch (source)
    {
    case SlotSource::EmptyFreeList:
        // Checked under the lock, reported now.
        KR_CHECK_REPORT_(::ReportIsFalse, "pRegion->m_pFreeBlockList != 0");
        return nullptr;
    case SlotSource::FreeList:
        KR_MEMPOOL_TRACE("Allocating first free block 0x%016" PRIXPTR " of size %d",
                         reinterpret_cast<std::uintptr_t>(pBlock), nBlockSize);
        break;
    case SlotSource::Carved:
        KR_MEMPOOL_TRACE("Allocating new block 0x%016" PRIXPTR " of size %d from free memory",
                         reinterpret_cast<std::uintptr_t>(pBlock), nBlockSize);
        break;
    case SlotSource::NewRegion:
        KR_MEMPOOL_TRACE("Created new region 0x%016" PRIXPTR " for fixed size %d",
                         reinterpret_cast<std::uintptr_t>(RegionOf(pBlock)), nBlockSize);
        break;
    case SlotSource::None:
        break;
    }
    // The unused region is freed only after the class lock has been released.
    if (pUnusedRegion != nullptr && KR_CALL_FAILED(FreeRegion(pUnusedRegion)))
    {
        // Only that page is lost; the block is good.
    }
    return pBlock;
}

CMemPool::Region* CMemPool::AllocRegion(int nBlockSize)
{
    Link page = 0;
    bool bFromQueue = false;
    bool bKept = false;
    {
        // Pages are tried in a fixed order: the most recently kept page first, then the oldest
        // given-back page, then the next unused page of the reservation. For example, an 8192-byte
        // reservation with 4096-byte pages has exactly one usable page, at link 4096.
        std::lock_guard<CSpinLock> lock(m_pageLock);
        if (!m_vecKeptPages.empty())
        {
            page = m_vecKeptPages.back();
            m_vecKeptPages.pop_back();
            bFromQueue = true;
            bKept = true;
        }
        else if (!m_queFreePages.empty())
        {
            page = m_queFreePages.front();
            m_queFreePages.pop_front();
            bFromQueue = true;
        }
        else if (m_pNextPage + m_pageSize <= m_uReservationBytes)
        {
            page = m_pNextPage;
            m_pNextPage += static_cast<Link>(m_pageSize);
        }
    }

    Region* pRegion = nullptr;
    if (bFromQueue)
    {
        pRegion = page != 0 ? RegionAt(page) : nullptr;
        if (KR_IS_NULL(pRegion))
            return nullptr;
    }
    else
    {
        // One reservation per pool: once its pages are used up there is no more address space.
        void* pAddressSpace = page != 0 ? Address(page) : nullptr;
        if (KR_CREATION_FAILED(pAddressSpace))
            return nullptr;
        pRegion = static_cast<Region*>(pAddressSpace);
    }
    // A kept page is still committed.
    if (!bKept && !kr_VirtualCommit(pRegion, m_pageSize))
    {
        // The page stays uncommitted, as the queue's pages are, and is tried first next time.
        std::lock_guard<CSpinLock> lock(m_pageLock);
        m_queFreePages.push_front(page);
        pRegion = nullptr;
    }
    if (KR_CREATION_FAILED(pRegion))
        return nullptr;

    pRegion->m_nBlockSize = nBlockSize;
    pRegion->m_pFreeBlockList = 0;
    pRegion->m_nFreeCount = 0;
    // Slots start right after the 28-byte header and end at the page's end.
    pRegion->m_pFirstBlock = page + static_cast<Link>(sizeof(Region));
    pRegion->m_pEnd = page + static_cast<Link>(m_pageSize);
    pRegion->m_pPrev = 0;
    pRegion->m_pNext = 0;
    return pRegion;
}

bool CMemPool::FreeFixed(Region* pRegion, void* pBlock)
{
    // A region's block size stays as it is while any of its blocks is out, so it is read
    // before the lock, which it chooses.
    const int nBlockSize = pRegion->m_nBlockSize;
    if (KR_IS_FALSE(nBlockSize > 0 && nBlockSize <= static_cast<int>(MAX_FIXED_SIZE)))
        return false;
    KR_MEMPOOL_TRACE("Freeing block 0x%016" PRIXPTR " of fixed size %d", reinterpret_cast<std::uintptr_t>(pBlock),
                     nBlockSize);

    SizeClass& rClass = m_aSizeClasses[(nBlockSize - 1) / SIZE_CLASS_STEP];
    const Link pvBlock = ToLink(pBlock);
    bool bFirstFreeSlot = false;
    bool bRegionEmptied = false;
    {
        std::lock_guard<CSpinLock> lock(rClass.m_lock);
        // A block that is already the head of the region's free list is refused without changing
        // the lists, and is reported after the lock is released.
        bFirstFreeSlot = pRegion->m_pFreeBlockList == pvBlock;
        if (!bFirstFreeSlot)
        {
            const bool bHadFree = pRegion->m_nFreeCount > 0;
            // The old head is written into the block's first bytes, which makes the block the new
            // head.
            std::memcpy(pBlock, &pRegion->m_pFreeBlockList, sizeof(Link));
            pRegion->m_pFreeBlockList = pvBlock;
            ++pRegion->m_nFreeCount;
            // A region that had no free slot moves from the full list to the with-free list. A
            // region whose free count reaches the class's slots per region is completely free and
            // is unlinked from every list.
            if (!bHadFree)
            {
                UnlinkRegion(pRegion, rClass.m_pRegionsFull);
                PushRegion(pRegion, rClass.m_pRegionsWithFree);
            }
            else if (pRegion->m_nFreeCount == rClass.m_nSlotsPerRegion)
            {
                // In no list now, so the page is given back without the lock.
                UnlinkRegion(pRegion, rClass.m_pRegionsWithFree);
                bRegionEmptied = true;
            }
        }
    }
    if (bFirstFreeSlot)
    {
        // Checked under the lock, reported now.
        KR_CHECK_REPORT_(::ReportIsFalse, "pRegion->m_pFreeBlockList != pvBlock");
        return false;
    }
    if (bRegionEmptied && KR_CALL_FAILED(FreeRegion(pRegion)))
        return false;
    return true;
}

// The page is zeroed before it is either kept or decommitted. Up to KEPT_PAGE_BYTES of pages are
// kept, which is 1024 pages at 4096 bytes each. Past that, a page is decommitted and queued. If
// decommitting fails, the page is in neither list and cannot be reused.
bool CMemPool::FreeRegion(Region* pRegion)
{
    if (KR_HANDED_IN_NULL(pRegion))
        return false;
    // Giving a page back costs the system a flush of every thread's address cache, and taking it
    // again a fault: a page kept here instead comes back cleared, as a given-back one would.
    std::memset(pRegion, 0, m_pageSize);
    {
        std::lock_guard<CSpinLock> lock(m_pageLock);
        if (m_vecKeptPages.size() < KEPT_PAGE_BYTES / m_pageSize)
        {
            m_vecKeptPages.push_back(ToLink(pRegion));
            return true;
        }
    }
    if (KR_CALL_FAILED(kr_VirtualFree(pRegion, m_pageSize)))
        return false;
    std::lock_guard<CSpinLock> lock(m_pageLock);
    m_queFreePages.push_back(ToLink(pRegion));
    return true;
}

bool CMemPool::IsEmpty()
{
    MemUsage usage;
    AddMemUsageFromSizeClasses(usage);
    // The class counts and the relaxed heap counter are read separately, so the result is only a
    // snapshot while other threads allocate.
    return usage.m_uAllocations == 0 && m_uVarHeapAllocCount.load(std::memory_order_relaxed) == 0;
}

std::vector<CMemPool*>& CMemPool::AllPools()
{
    static auto* s_pVecAllPools = new std::vector<CMemPool*>;
    return *s_pVecAllPools;
}

std::recursive_mutex& CMemPool::AllPoolsMutex()
{
    static auto* s_pMutex = new std::recursive_mutex;
    return *s_pMutex;
}

void CMemPool::AddPool(CMemPool* pPool)
{
    std::lock_guard<std::recursive_mutex> lock(AllPoolsMutex());
    AllPools().push_back(pPool);
}

// A pool that is not in the list is reported and otherwise ignored.
void CMemPool::RemovePool(CMemPool* pPool)
{
    std::lock_guard<std::recursive_mutex> lock(AllPoolsMutex());
    std::vector<CMemPool*>& rVecAllPools = AllPools();
    const auto itPool = std::find(rVecAllPools.begin(), rVecAllPools.end(), pPool);
    if (KR_IS_FALSE(itPool != rVecAllPools.end()))
        return;
    rVecAllPools.erase(itPool);
}
