#pragma once
// Sums of sizes, costs and byte counts that stop at the largest 64-bit value instead of wrapping
// round to a small one: sizes come from documents and peers, so any of them may be near the top.

#include <atomic>
#include <cstdint>
#include <limits>

constexpr std::uint64_t SaturatingAdd(std::uint64_t uSum, std::uint64_t uAdd)
{
    constexpr std::uint64_t uMax = std::numeric_limits<std::uint64_t>::max();
    return uAdd > uMax - uSum ? uMax : uSum + uAdd;
}

// The same on a counter that other threads read (or add to) meanwhile.
inline void SaturatingAddTo(std::atomic<std::uint64_t>& rCounter, std::uint64_t uAdd)
{
    std::uint64_t uOld = rCounter.load();
    while (!rCounter.compare_exchange_weak(uOld, SaturatingAdd(uOld, uAdd)))
    {
    }
}
