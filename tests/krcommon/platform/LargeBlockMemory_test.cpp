#include "krcommon/platform/LargeBlockMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Marks every 4093rd byte and the last one with a value that depends on its place.
unsigned char Mark(std::size_t n, unsigned char uSeed)
{
    return static_cast<unsigned char>(uSeed + n % 251);
}

void Fill(void* pBlock, std::size_t nSize, unsigned char uSeed)
{
    auto* p = static_cast<unsigned char*>(pBlock);
    for (std::size_t n = 0; n < nSize; n += 4093)
        p[n] = Mark(n, uSeed);
    p[nSize - 1] = Mark(nSize - 1, uSeed);
}

// Whether the marks of a block filled with nFilled bytes still stand in its first nKept bytes.
bool Holds(const void* pBlock, std::size_t nFilled, std::size_t nKept, unsigned char uSeed)
{
    const auto* p = static_cast<const unsigned char*>(pBlock);
    for (std::size_t n = 0; n < nKept; n += 4093)
        if (p[n] != Mark(n, uSeed))
            return false;
    return nKept < nFilled || p[nFilled - 1] == Mark(nFilled - 1, uSeed);
}

} // namespace

// A block keeps its bytes and its alignment through every change of size, whether it lives in
// malloc's heap or in a mapping of its own, and across the change from one to the other.
TEST(LargeBlockMemory, ABlockKeepsItsBytesWhateverItsSizeBecomes)
{
    constexpr std::size_t MiB = std::size_t(1) << 20;
    const std::vector<std::vector<std::size_t>> vecPaths = {
        {16, 4096, 100},             // from malloc and back
        {1000, 3 * MiB, 9 * MiB},    // into a mapping, then a larger one
        {5 * MiB, 5 * MiB + 1, 64},  // a mapping within its size, then shrunk
        {MiB - 1, MiB, 2 * MiB - 1}, // across the boundary by one byte
    };
    for (const std::vector<std::size_t>& vecSizes : vecPaths)
    {
        SCOPED_TRACE(::testing::PrintToString(vecSizes));
        void* pBlock = LargeBlockAlloc(vecSizes[0]);
        ASSERT_NE(nullptr, pBlock);
        Fill(pBlock, vecSizes[0], 7);
        for (std::size_t n = 1; n < vecSizes.size(); ++n)
        {
            const auto uSeed = static_cast<unsigned char>(7 + n);
            pBlock = LargeBlockRealloc(pBlock, vecSizes[n]);
            ASSERT_NE(nullptr, pBlock);
            EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(pBlock) % 16);
            EXPECT_TRUE(Holds(pBlock, vecSizes[n - 1], std::min(vecSizes[n - 1], vecSizes[n]), uSeed - 1))
                << vecSizes[n];
            Fill(pBlock, vecSizes[n], uSeed);
        }
        LargeBlockFree(pBlock);
    }
    // malloc's edges: nothing to free, a new block from nothing, and a size no memory holds.
    LargeBlockFree(nullptr);
    void* pBlock = LargeBlockRealloc(nullptr, 32);
    EXPECT_NE(nullptr, pBlock);
    LargeBlockFree(pBlock);
    EXPECT_EQ(nullptr, LargeBlockAlloc(SIZE_MAX - 8));
}
