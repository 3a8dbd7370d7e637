#pragma once
// A named memory pool for many small, short-lived blocks. Blocks of up to 128 bytes come from
// page-sized regions carved into equal slots, one slot size per size class, with no header per
// block; larger blocks come from the pool's variable heap. Regions are pages of one address-space
// reservation per pool, so "is this a region slot?" is a range test. Pools register in a
// process-wide list for the diagnostic reports. Thread-safe.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class CMemPoolProfiler;
struct KRVarHeap;

// What a pool or a part of it holds. Free bytes are committed minus allocated minus overhead.
struct MemUsage
{
    std::uint64_t m_uAllocations = 0;
    std::uint64_t m_uAllocated = 0;
    std::uint64_t m_uCommitted = 0;
    std::uint64_t m_uOverhead = 0;

    void Add(const MemUsage& usage);
};

class CMemPool
{
public:
    static constexpr int NUM_SIZE_CLASSES = 32;
    static constexpr int SIZE_CLASS_STEP = 4;
    static constexpr std::size_t MAX_FIXED_SIZE = NUM_SIZE_CLASSES * SIZE_CLASS_STEP;
    // Region links are 32-bit offsets into the reservation, so it stays below 4 GiB; 2 GiB is the
    // address space the pools could use on the system they were first written for.
    static constexpr std::size_t DEFAULT_RESERVATION_BYTES = std::size_t(1) << 31;

    // uReservationBytes bounds the region pages (the first page of the reservation is never used);
    // uVarHeapMaximum bounds the variable heap (0: no bound). Both exist for tests that run a
    // pool out of memory.
    explicit CMemPool(const char* szName, std::size_t uReservationBytes = DEFAULT_RESERVATION_BYTES,
                      std::size_t uVarHeapMaximum = 0);
    ~CMemPool();
    CMemPool(const CMemPool&) = delete;
    CMemPool& operator=(const CMemPool&) = delete;

    // A block of at least size bytes; null only for size 0. When no memory can be had, logs a
    // FAIL line, shows the fatal message and throws std::bad_alloc.
    void* Alloc(std::size_t size);
    // True, or false when the block could not be given back (it is then lost). Null is accepted.
    bool Free(void* pvBlock);

    // True when every slot is free and the variable heap holds no block of the pool.
    bool IsEmpty();

    const char* GetName() const { return m_szName != nullptr ? m_szName : ""; }
    std::size_t GetPageSize() const { return m_pageSize; }
    // Whether the address lies in the pool's region pages.
    bool IsRegionSlot(const void* pvBlock) const;
    // Slots in one region of the given block size.
    int GetSlotsPerRegion(int nBlockSize) const;

    // Usage of the size classes' regions; taken under the pool's lock.
    void AddMemUsageFromSizeClasses(MemUsage& rUsage);
    // Usage of the bookkeeping that tells region slots apart: a range test, so nothing.
    void AddMemUsageFromPageTable(MemUsage& rUsage) const;
    static void AddMemUsageFromVarHeap(const KRVarHeap* hHeap, MemUsage& rUsage);

    // Reports on "KR Common" at level 7.
    void OutputStats();
    static void OutputStatsForAllHeaps();
    static void OutputStatsForHeap(int nHeap);
    static void OutputStatsForHeapsWithName(const char* szName);

private:
    friend class CMemPoolProfiler;

    // An offset into the reservation; 0 means none (the reservation's first page is never used).
    using Link = std::uint32_t;

    // The 28-byte header at the start of every region page.
    struct Region
    {
        std::int32_t m_nBlockSize;
        Link m_pFreeBlockList;
        std::int32_t m_nFreeCount;
        Link m_pFirstBlock;
        Link m_pEnd;
        Link m_pPrev;
        Link m_pNext;
    };
    static_assert(sizeof(Region) == 28, "the region header's size fixes the slot counts");

    struct SizeClass
    {
        int m_allocSize = 0;
        Link m_pRegionsWithFree = 0;
        Link m_pRegionsFull = 0;
        Link m_pNextBlock = 0;
        Link m_pEndBlock = 0;
    };

    void* AllocFixed(int nSizeClass);
    bool FreeFixed(Region* pRegion, void* pBlock);
    Region* AllocRegion(int nBlockSize, Link& rListHead);
    bool FreeRegion(Region* pRegion);

    char* Address(Link link) const { return m_pReservation + link; }
    Link ToLink(const void* pv) const { return static_cast<Link>(static_cast<const char*>(pv) - m_pReservation); }
    Region* RegionAt(Link link) const { return reinterpret_cast<Region*>(Address(link)); }
    Region* RegionOf(const void* pvBlock) const;
    int SlotCount(const Region* pRegion) const;
    void PushRegion(Region* pRegion, Link& rListHead);
    void UnlinkRegion(Region* pRegion, Link& rListHead);
    void AddSizeClassUsage(const SizeClass& sizeClass, MemUsage& rUsage) const;

    static void AddPool(CMemPool* pPool);
    static void RemovePool(CMemPool* pPool);
    // The process-wide pool list and its lock, made on first use and never destroyed, since
    // pools outlive static destruction.
    static std::vector<CMemPool*>& AllPools();
    static std::recursive_mutex& AllPoolsMutex();

    CMemPoolProfiler* m_pProfiler = nullptr;
    char* m_szName = nullptr;
    std::size_t m_pageSize = 0;
    int m_nPageShift = 0;

    std::deque<Link> m_queFreePages;
    char* m_pReservation = nullptr;
    std::size_t m_uReservationBytes = 0;
    Link m_pNextPage = 0;

    SizeClass m_aSizeClasses[NUM_SIZE_CLASSES];
    KRVarHeap* m_hVarHeap = nullptr;
    std::atomic<std::uint64_t> m_uVarHeapAllocCount{0};
    std::recursive_mutex m_mutex;
};
