#include "krcommon/platform/Disk.h"

#include "support/FaultyDisk.h"
#include "support/ScriptedBootClock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <time.h>

namespace {

std::int64_t SystemBootMilliseconds()
{
    timespec now {};
    EXPECT_EQ(0, ::clock_gettime(CLOCK_BOOTTIME, &now));
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

TEST(Disk, TheRealBootClockIsTheSystemsInMilliseconds)
{
    CRealDisk disk;
    const std::int64_t nBefore = SystemBootMilliseconds();
    std::int64_t nRead = -1;
    ASSERT_EQ(0, disk.ReadBootClock(&nRead));
    const std::int64_t nAfter = SystemBootMilliseconds();
    EXPECT_LE(nBefore, nRead);
    EXPECT_LE(nRead, nAfter);

    errno = 0;
    EXPECT_EQ(-1, disk.ReadBootClock(nullptr));
    EXPECT_EQ(EFAULT, errno);
}

// A fault double put over a clock double keeps that clock, so the two can be used together.
TEST(Disk, AFaultyDiskReadsTheBootClockOfTheDiskBeneath)
{
    ScriptedBootClock clock;
    clock.LineUp({42});
    FaultyDisk disk;
    std::int64_t nRead = -1;
    EXPECT_EQ(0, GetDisk().ReadBootClock(&nRead));
    EXPECT_EQ(42, nRead);
    EXPECT_EQ(0U, clock.ReadingsLeft());
    errno = 0;
    EXPECT_EQ(-1, GetDisk().ReadBootClock(&nRead));
    EXPECT_EQ(EIO, errno);
    EXPECT_EQ(42, nRead);
}
