/*
 * Turns a deadline into a wait: the time left is rounded up to whole milliseconds, never goes
 * below zero, and is capped at INT_MAX for poll.
 */
#include "krcommon/platform/TimeLeft.h"

#include <algorithm>
#include <climits>

std::chrono::milliseconds TimeLeft(IDisk::Clock::time_point timeEnd)
{
    // For example, 1.2 ms left gives 2, and 5 ms past the deadline gives 0.
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(timeEnd - GetDisk().Now()),
                    std::chrono::milliseconds(0));
}

int PollTimeOutLeft(IDisk::Clock::time_point timeEnd)
{
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(TimeLeft(timeEnd).count(), INT_MAX));
}
