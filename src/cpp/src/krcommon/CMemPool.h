#pragma once
// A named memory pool for many small, short-lived blocks. Blocks of up to 128 bytes come from
// page-sized regions carved into equal slots, one slot size per size class, with no header per
// block; larger blocks come from the pool's variable heap. Regions are pages of one address-space
// reservation per pool, so "is this a region slot?" is a range test. An emptied region's page is
// zeroed and kept for the next region while the pool keeps fewer than a few MiB so; past that it
// goes back to the system. Pools register in a
// process-wide list for the diagnostic reports. Thread-safe: each size class has its own short
// lock and the page supply another; nothing logs while one is held, since log lines are pooled
// strings themselves.

#include "krcommon/CSpinLock.h"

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
    // Whether the address lies in the pool's region pages. The reservation never changes after
    // construction, so no lock is needed.
    bool IsRegionSlot(const void* pvBlock) const
    {
        const auto uAddress = reinterpret_cast<std::uintptr_t>(pvBlock);
        const auto uStart = reinterpret_cast<std::uintptr_t>(m_pReservation);
        return m_pReservation != nullptr && uAddress >= uStart + m_pageSize && uAddress < uStart + m_uReservationBytes;
    }
    // Slots in one region of the given block size.
    int GetSlotsPerRegion(int nBlockSize) const;

    // Usage of the size classes' regions; taken under every size class's lock at once.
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

    // One cache line each, so threads working on different sizes do not share their lock's line.
    struct alignas(64) SizeClass
    {
        CSpinLock m_lock;
        int m_allocSize = 0;
        int m_nSlotsPerRegion = 0;
        Link m_pRegionsWithFree = 0;
        Link m_pRegionsFull = 0;
        Link m_pNextBlock = 0;
        Link m_pEndBlock = 0;
    };

    // Where AllocFixed found its slot; the trace line and the failure report are made from it
    // once the class's lock is released.
    enum class SlotSource
    {
        None,
        FreeList,
        Carved,
        NewRegion,
        EmptyFreeList,
    };

    void* AllocFixed(int nSizeClass);
    bool FreeFixed(Region* pRegion, void* pBlock);
    // A committed region page with its header filled, in no list yet; takes the page lock.
    Region* AllocRegion(int nBlockSize);
    bool FreeRegion(Region* pRegion);
    // Under the class's lock.
    char* TakeSlot(SizeClass& rClass, SlotSource& rSource);
    // Under every class's lock, taken in class order.
    void LockSizeClasses();
    void UnlockSizeClasses();
    void SizeClassUsages(MemUsage (&aUsage)[NUM_SIZE_CLASSES]);

    char* Address(Link link) const { return m_pReservation + link; }
    Link ToLink(const void* pv) const { return static_cast<Link>(static_cast<const char*>(pv) - m_pReservation); }
    Region* RegionAt(Link link) const { return reinterpret_cast<Region*>(Address(link)); }
    Region* RegionOf(const void* pvBlock) const
    {
        return RegionAt(ToLink(pvBlock) & ~static_cast<Link>(m_pageSize - 1));
    }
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

    std::atomic<CMemPoolProfiler*> m_pProfiler{nullptr};
    char* m_szName = nullptr;
    std::size_t m_pageSize = 0;
    int m_nPageShift = 0;

    // Emptied pages kept zeroed and committed, at most this many bytes of them.
    static constexpr std::size_t KEPT_PAGE_BYTES = std::size_t(4) << 20;

    // The page supply: kept pages (last kept, first reused), given-back pages and the next
    // unused page of the reservation.
    CSpinLock m_pageLock;
    std::vector<Link> m_vecKeptPages;
    std::deque<Link> m_queFreePages;
    Link m_pNextPage = 0;
    char* m_pReservation = nullptr;
    std::size_t m_uReservationBytes = 0;

    SizeClass m_aSizeClasses[NUM_SIZE_CLASSES];
    KRVarHeap* m_hVarHeap = nullptr;
    std::atomic<std::uint64_t> m_uVarHeapAllocCount{0};
};
