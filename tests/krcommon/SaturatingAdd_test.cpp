/*
 * Checks that SaturatingAdd returns the sum of two 64-bit unsigned values, clamped to the largest
 * value when the true sum would overflow. SaturatingAddTo applies the same rule to a std::atomic
 * counter in place.
 */
#include "krcommon/SaturatingAdd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
// HALF is 2^63, so HALF + HALF is one past MAX and must clamp, while (HALF - 1) + HALF is exactly
// MAX with no overflow.
constexpr std::uint64_t HALF = std::uint64_t {1} << 63;

TEST(SaturatingAdd, StopsAtTheLargestValueInsteadOfWrapping)
{
    struct Case
    {
        std::uint64_t uSum;
        std::uint64_t uAdd;
        std::uint64_t uExpected;
    };
    const std::vector<Case> vecCases = {
        {0, 0, 0},
        {1, 2, 3},
        {HALF - 1, HALF, MAX},
        {HALF, HALF - 1, MAX},
        {HALF, HALF, MAX},
        {MAX - 1, 1, MAX},
        {1, MAX - 1, MAX},
        {MAX, 0, MAX},
        {0, MAX, MAX},
        {MAX, 1, MAX},
        {2, MAX, MAX},
        {MAX, MAX, MAX},
    };
    for (const Case& rCase : vecCases)
    {
        EXPECT_EQ(SaturatingAdd(rCase.uSum, rCase.uAdd), rCase.uExpected) << rCase.uSum << " + " << rCase.uAdd;
        std::atomic<std::uint64_t> uCounter {rCase.uSum};
        SaturatingAddTo(uCounter, rCase.uAdd);
        EXPECT_EQ(uCounter.load(), rCase.uExpected) << rCase.uSum << " + " << rCase.uAdd;
    }
    // The same addition also works in a constant expression.
    static_assert(SaturatingAdd(HALF, HALF) == MAX);
}

} // namespace
