#pragma once
// Linux layer of the memory pools. Address space is reserved without access, pages are committed
// with mprotect and given back with madvise; the variable heap is the C heap with counters of its
// own, so that reports can tell what each pool holds there.

#include <atomic>
#include <cstddef>
#include <cstdint>

// Reserves address space that no access is allowed to; null on failure.
void* kr_VirtualReserve(std::size_t uBytes);
// Returns reserved address space to the system.
bool kr_VirtualRelease(void* pAddress, std::size_t uBytes);
// Makes reserved pages readable and writable.
bool kr_VirtualCommit(void* pAddress, std::size_t uBytes);
// Gives the pages' memory back; they read as zero bytes when touched again.
bool kr_VirtualFree(void* pAddress, std::size_t uBytes);

// A pool's heap for blocks above the largest size class.
struct KRVarHeap
{
    // 0: the heap grows without limit; otherwise the most bytes it hands out at once.
    std::size_t m_uMaximum = 0;
    std::atomic<std::uint64_t> m_uBlocks{0};
    std::atomic<std::uint64_t> m_uBytes{0};
};

KRVarHeap* kr_HeapCreate(std::size_t uMaximum);
void kr_HeapDestroy(KRVarHeap* hHeap);
// Null when the heap's maximum would be passed or the C heap has no memory.
void* kr_HeapAlloc(KRVarHeap* hHeap, std::size_t uBytes);
// Frees a block of the heap and counts it off the caller's block count.
bool kr_HeapFree(KRVarHeap* hHeap, int nFlags, void* pvBlock, std::atomic<std::uint64_t>& rBlockCount);

// The process's address space by kind: sizes with access allowed (committed) and of every
// mapping (reserved, which includes the committed ones).
struct AddressSpaceUsage
{
    std::uint64_t m_uImageCommitted = 0;
    std::uint64_t m_uImageReserved = 0;
    std::uint64_t m_uMappedCommitted = 0;
    std::uint64_t m_uMappedReserved = 0;
    std::uint64_t m_uPrivateCommitted = 0;
    std::uint64_t m_uPrivateReserved = 0;
};

// Reads /proc/self/maps: a file mapping is an image when some mapping of that file may execute,
// other file mappings are mapped files, everything else is private memory.
bool QueryAddressSpace(AddressSpaceUsage& rUsage);
