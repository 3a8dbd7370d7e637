/*
 * Builds a GUID-shaped text from a minstd_rand engine seeded with the current second, read from a
 * clock that tests can replace.
 */
#include "quillmoor/pocket/GenerateGUID.h"

#include <boost/random/linear_congruential.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <atomic>
#include <ctime>

namespace {

std::uint64_t SystemSeconds()
{
    return static_cast<std::uint64_t>(std::time(nullptr));
}

// Loaded once per call; being atomic, SetGUIDClock may swap it while another thread generates.
std::atomic<GUIDClock> g_pfnClock{nullptr};

} // namespace

void SetGUIDClock(GUIDClock pfnClock)
{
    g_pfnClock.store(pfnClock);
}

CKRString GenerateGUID()
{
    const GUIDClock pfnClock = g_pfnClock.load();
    const auto uiSeconds = static_cast<std::uint32_t>(pfnClock ? pfnClock() : SystemSeconds());
    std::uint32_t uiSeed = uiSeconds % 2147483647u;
    // Keeps the seed in 1..2147483646; a clock value of 4294967296 truncates to 0 and becomes 1.
    if (uiSeed == 0)
        uiSeed = 1;
    boost::random::minstd_rand engine(uiSeed);

    boost::random::uniform_int_distribution<std::uint32_t> dist32(0, 4294967295u);
    boost::random::uniform_int_distribution<std::uint32_t> dist16(0, 65535u);
    const std::uint32_t a = dist32(engine);
    const std::uint32_t b = dist16(engine);
    std::uint32_t c = dist16(engine);
    std::uint32_t d = dist16(engine);
    const std::uint32_t e = dist32(engine);
    const std::uint32_t f = dist16(engine);
    // E.g. c=0xABCD becomes 0x4BCD and d=0xFFFF becomes 0xBFFF; e and f together form the last
    // 12-digit group.
    c = (c & 0x0FFF) | 0x4000; // version 4
    d = (d & 0x3FFF) | 0x8000; // the variant of RFC 4122
    return CKRString::FormatString("%08X-%04X-%04X-%04X-%08X%04X", a, b, c, d, e, f);
}
