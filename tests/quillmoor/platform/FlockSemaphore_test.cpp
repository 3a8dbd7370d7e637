#include "quillmoor/platform/FlockSemaphore.h"

#include "support/FaultyDisk.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// A clock that moves on ten minutes at every reading.
class JumpingClock : public FaultyDisk
{
public:
    Clock::time_point Now() override
    {
        ++m_nReadings;
        m_now += std::chrono::minutes(10);
        return m_now;
    }

    int m_nReadings = 0;

private:
    Clock::time_point m_now = Clock::now();
};

} // namespace

TEST(FlockSemaphore, TimedWaitsReadTheDisksClock)
{
    auto spHolder = CFlockSemaphore::Create("clock test", 1);
    auto spWaiter = CFlockSemaphore::Create("clock test", 1);
    ASSERT_TRUE(spHolder && spWaiter);
    ASSERT_EQ(spHolder->Wait(0), SEMAPHORE_TAKEN);
    JumpingClock clock;
    // Ten minutes by the real clock; by the double's, the reading after the deadline's is past it.
    EXPECT_EQ(spWaiter->Wait(10 * 60 * 1000), SEMAPHORE_TIMEOUT);
    EXPECT_EQ(clock.m_nReadings, 2);
}

TEST(FlockSemaphore, ASlotFileThatCannotBeMadeFailsTheWait)
{
    auto spSemaphore = CFlockSemaphore::Create("slot file test", 2);
    ASSERT_TRUE(spSemaphore);
    FaultyDisk disk;
    disk.FailNth(FaultyDisk::CREATE, 1, ENOSPC);
    EXPECT_EQ(spSemaphore->Wait(0), SEMAPHORE_FAILED);
    EXPECT_EQ(spSemaphore->Wait(0), SEMAPHORE_TAKEN);
}
