#pragma once
// A disk double whose boot clock gives the readings a test lined up, one for each reading, and
// fails with EIO once they run out: a test sees how often the clock was read, and an empty script
// is a clock that cannot be read. For clocks read on the test's own thread.

#include "support/FaultyDisk.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class ScriptedBootClock : public FaultyDisk
{
public:
    // The next readings, after any still lined up.
    void LineUp(const std::vector<std::int64_t>& vecReadings)
    {
        m_deqReadings.insert(m_deqReadings.end(), vecReadings.begin(), vecReadings.end());
    }
    std::size_t ReadingsLeft() const { return m_deqReadings.size(); }

    int ReadBootClock(std::int64_t* pnMilliseconds) override
    {
        if (m_deqReadings.empty())
        {
            errno = EIO;
            return -1;
        }
        *pnMilliseconds = m_deqReadings.front();
        m_deqReadings.pop_front();
        return 0;
    }

private:
    std::deque<std::int64_t> m_deqReadings;
};
