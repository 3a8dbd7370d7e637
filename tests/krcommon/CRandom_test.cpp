/*
 * Pins CRandom to exact values: how seeds are reduced into the generator's state, the single step
 * with multiplier 48271, fixed draws for several seeds, the mapping to floats, ranges that take no
 * step, and saving and loading the state as decimal text. The state is read through SaveState, so
 * each check compares the state's decimal text after a call.
 */
#include "krcommon/CRandom.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Records a test failure if saving fails, then returns the state as a std::string for direct
// comparison.
std::string StateOf(const CRandom& random)
{
    CKRString strState;
    EXPECT_TRUE(random.SaveState(strState));
    return strState.ToStdString();
}

} // namespace

TEST(CRandom, SeedReducesModuloTheGeneratorAndNeverGivesZero)
{
    const struct
    {
        std::uint32_t uSeed;
        const char* szState;
    } aCases[] = {
        {0u, "1"}, {1u, "1"}, {2147483646u, "2147483646"}, {2147483647u, "1"}, {2147483648u, "1"},
        {4294967295u, "1"}, {3000000000u, "852516353"},
    };
    // Seeds are taken modulo 2147483647 and a zero result becomes 1: 3000000000 - 2147483647 =
    // 852516353, 4294967295 - 2 * 2147483647 = 1, and 0 and 2147483647 both give 1.
    for (const auto& testCase : aCases)
    {
        CRandom random;
        EXPECT_TRUE(random.Seed(testCase.uSeed));
        EXPECT_EQ(StateOf(random), testCase.szState) << testCase.uSeed;
    }
    // A default-constructed generator starts from state 1, the same as seed 0.
    EXPECT_EQ(StateOf(CRandom()), "1");
}

TEST(CRandom, GeneratorStepsAreTheMinimalStandardOnes)
{
    CRandom random;
    random.Seed(1);
    random.NextInt(0, 2147483645); // the whole generator range: the draw is the state minus one
    // One step from state 1 is 1 * 48271 = 48271, still below the modulus.
    EXPECT_EQ(StateOf(random), "48271");
    for (int nStep = 1; nStep < 10000; ++nStep)
        random.NextInt(0, 2147483645);
    EXPECT_EQ(StateOf(random), "399268537"); // the generator's published 10000th value
}

TEST(CRandom, DrawsFromASeedAreFixed)
{
    // Each row draws in this order: [0, 9], [0, 999999], the whole 64-bit range (several
    // steps), [0, 5000000000] and a float.
    const struct
    {
        std::uint32_t uSeed;
        int nSmall;
        int nMillion;
        std::int64_t nWide;
        std::int64_t nFiveBillion;
        float fFloat;
    } aCases[] = {
        {1u, 0, 85051, 6986592812920884358LL, 4859553982LL, 0.0895477682f},
        {42u, 0, 571491, 6676216258679301196LL, 4224036802LL, 0.716352284f},
        {1765700000u, 2, 452759, 3378109103170915399LL, 2868175493LL, 0.913186491f},
    };
    for (const auto& testCase : aCases)
    {
        CRandom random;
        random.Seed(testCase.uSeed);
        EXPECT_EQ(random.NextInt(-7, 9), testCase.nSmall) << testCase.uSeed;
        EXPECT_EQ(random.NextInt(0, 999999), testCase.nMillion) << testCase.uSeed;
        EXPECT_EQ(random.NextInt64(), testCase.nWide) << testCase.uSeed;
        EXPECT_EQ(random.NextInt64InRange(123, 5000000000LL), testCase.nFiveBillion) << testCase.uSeed;
        EXPECT_EQ(random.NextFloat(), testCase.fFloat) << testCase.uSeed;
    }
}

TEST(CRandom, FloatsComeFromTheStateMinusOne)
{
    CRandom random;
    random.Seed(1);
    // After one step the state is 48271, and the float is (state - 1) / 2147483646.
    EXPECT_EQ(random.NextFloat(), static_cast<float>(48270.0 / 2147483646.0));
    random.Seed(1);
    // Reseeding repeats that step; the ranged float scales the same value by 20 - 10 and adds 10.
    EXPECT_EQ(random.NextFloatInRange(10.0f, 20.0f), static_cast<float>(48270.0 / 2147483646.0) * 10.0f + 10.0f);
    // The last state lies so close to 1 that single precision rounds it up.
    CRandom last;
    last.LoadState("247665088"); // the next step yields 2147483646
    // The draw is 2147483645 / 2147483646, about 1 - 4.7e-10, much closer to 1 than the float just
    // below 1.
    EXPECT_EQ(last.NextFloat(), 1.0f);
}

TEST(CRandom, ARangeOfOneValueTakesNoStep)
{
    CRandom random;
    random.Seed(99);
    // A limit of 0 leaves only one possible value, so 0 is returned and the state stays at the
    // seed 99.
    EXPECT_EQ(random.NextInt(5, 0), 0);
    EXPECT_EQ(random.NextInt64InRange(5, 0), 0);
    EXPECT_EQ(StateOf(random), "99");
}

TEST(CRandom, ANegativeLimitDrawsNothing)
{
    LogCapture capture;
    CRandom random;
    random.Seed(99);
    // A negative limit is logged and answered with 0, without advancing the state.
    EXPECT_EQ(random.NextInt(0, -1), 0);
    EXPECT_EQ(random.NextInt64InRange(0, -1), 0);
    EXPECT_EQ(StateOf(random), "99");
    EXPECT_TRUE(capture.Has("nMax >= 0 is false"));
}

TEST(CRandom, LoadStateTakesOnlyAStateTheGeneratorCanHold)
{
    const struct
    {
        const char* szText;
        const char* szState;
    } aCases[] = {
        {"12345", "12345"}, {"2147483646", "2147483646"}, {"777abc", "777"}, {"1", "1"},
        {"0", "5"}, {"2147483647", "5"}, {"99999999999999999999999", "5"}, {"", "5"}, {"abc", "5"},
        {"-3", "5"}, {" 12", "5"},
    };
    // Only leading decimal digits are parsed, so "777abc" gives 777. Text that yields 0, a value
    // of 2147483647 or more, an overflow, no digits, a sign or a leading space leaves the seeded
    // state 5, yet LoadState still returns true.
    for (const auto& testCase : aCases)
    {
        CRandom random;
        random.Seed(5);
        EXPECT_TRUE(random.LoadState(testCase.szText)) << testCase.szText;
        EXPECT_EQ(StateOf(random), testCase.szState) << testCase.szText;
    }
}

TEST(CRandom, SavedStateContinuesTheSameSequence)
{
    CRandom first;
    first.Seed(1765700000u);
    first.NextInt64();
    CKRString strState;
    first.SaveState(strState);
    CRandom second;
    // The saved text restores the state exactly, so both generators produce the same following
    // draws.
    second.LoadState(strState);
    for (int nDraw = 0; nDraw < 5; ++nDraw)
        EXPECT_EQ(first.NextInt64(), second.NextInt64());
}
