#pragma once
// A disk double whose clock stands still until the test moves it forward, so time-outs are
// reached without waiting and ages come out exact. Safe to move while other threads read it.

#include "support/FaultyDisk.h"

#include <atomic>
#include <chrono>
#include <cstdint>

class SteppingClock : public FaultyDisk
{
public:
    SteppingClock() : m_timeBase(FaultyDisk::Now()) {}

    void Advance(std::chrono::microseconds tdStep) { m_nOffset += tdStep.count(); }

    Clock::time_point Now() override { return m_timeBase + std::chrono::microseconds(m_nOffset.load()); }

private:
    const Clock::time_point m_timeBase;
    std::atomic<std::int64_t> m_nOffset {0};
};
