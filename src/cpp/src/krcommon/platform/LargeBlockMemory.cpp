/*
 * Serves blocks either from malloc or from an anonymous mapping of their own, with a
 * 16-byte-aligned head before each block holding the requested size and the mapped length. At
 * realloc and free, nMapped tells which way a block came: 0 for malloc, otherwise the length to
 * pass to mremap or munmap. A malloc block moves into a mapping once it grows to 1 MiB, and a
 * mapped block stays mapped even when it shrinks.
 */
#include "krcommon/platform/LargeBlockMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {

constexpr std::size_t MAPPED_FROM = std::size_t(1) << 20;
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

// Ahead of every block; keeps the block aligned as malloc's are.
struct alignas(16) BlockHead
{
    std::size_t nSize;   // what the caller asked for
    std::size_t nMapped; // bytes mapped, head included; 0 for a block from malloc
};

BlockHead* HeadOf(void* pBlock)
{
    return static_cast<BlockHead*>(pBlock) - 1;
}

std::size_t MappedSizeFor(std::size_t nSize)
{
    // Rounds up to whole 2 MiB: 1 MiB plus the 16-byte head maps 2 MiB, while exactly 2 MiB maps 4
    // MiB because the head pushes it over.
    return (nSize + sizeof(BlockHead) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
}

void* Publish(void* pHead, std::size_t nSize, std::size_t nMapped)
{
    auto* pBlockHead = static_cast<BlockHead*>(pHead);
    pBlockHead->nSize = nSize;
    pBlockHead->nMapped = nMapped;
    return pBlockHead + 1;
}

void* MapBlock(std::size_t nSize)
{
    const std::size_t nMapped = MappedSizeFor(nSize);
    void* pMapped = ::mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pMapped == MAP_FAILED)
        return nullptr;
    // Only advice: without huge pages the block works the same, more slowly.
    (void)::madvise(pMapped, nMapped, MADV_HUGEPAGE);
    return Publish(pMapped, nSize, nMapped);
}

} // namespace

void* LargeBlockAlloc(std::size_t nSize)
{
    // Keeps MappedSizeFor and the malloc sum from overflowing; realloc repeats the check.
    if (nSize > SIZE_MAX - sizeof(BlockHead) - HUGE_PAGE)
        return nullptr;
    if (nSize >= MAPPED_FROM)
        return MapBlock(nSize);
    void* pHead = std::malloc(sizeof(BlockHead) + nSize);
    return pHead ? Publish(pHead, nSize, 0) : nullptr;
}

void* LargeBlockRealloc(void* pBlock, std::size_t nSize)
{
    if (pBlock == nullptr)
        return LargeBlockAlloc(nSize);
    if (nSize > SIZE_MAX - sizeof(BlockHead) - HUGE_PAGE)
        return nullptr;
    BlockHead* pHead = HeadOf(pBlock);
    if (pHead->nMapped > 0)
    {
        const std::size_t nMapped = MappedSizeFor(nSize);
        // With the same rounded size, only the recorded size changes and nothing is remapped.
        if (nMapped == pHead->nMapped)
            return Publish(pHead, nSize, nMapped);
        void* pMoved = ::mremap(pHead, pHead->nMapped, nMapped, MREMAP_MAYMOVE);
        if (pMoved == MAP_FAILED)
            return nullptr;
        (void)::madvise(pMoved, nMapped, MADV_HUGEPAGE);
        return Publish(pMoved, nSize, nMapped);
    }
    if (nSize < MAPPED_FROM)
    {
        void* pMoved = std::realloc(pHead, sizeof(BlockHead) + nSize);
        return pMoved ? Publish(pMoved, nSize, 0) : nullptr;
    }
    // Grown past the mapping size: copied once into a mapped block.
    void* pGrown = MapBlock(nSize);
    if (pGrown == nullptr)
        return nullptr;
    // This copies the caller's bytes out of the malloc block; MapBlock has already written the new
    // head.
    std::memcpy(pGrown, pBlock, std::min(pHead->nSize, nSize));
    std::free(pHead);
    return pGrown;
}

void LargeBlockFree(void* pBlock)
{
    if (pBlock == nullptr)
        return;
    BlockHead* pHead = HeadOf(pBlock);
    // The head, not the caller's pointer, is what munmap or free must receive.
    if (pHead->nMapped > 0)
        ::munmap(pHead, pHead->nMapped);
    else
        std::free(pHead);
}
