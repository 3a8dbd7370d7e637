#pragma once
// The crash loop of the disk tests: a write is run with a crash at its first change, then at its
// second, and so on, until a run ends without a crash.

#include "support/FaultyDisk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Runs fnPrepare and then fnWrite with a crash at change 1, 2, ... until a run ends without a
// crash; after each run the unsynced state is dropped and fnCheck(written, crashed) looks at what
// is left. Gives the number of runs.
inline int CrashAtEveryStep(const std::function<void()>& fnPrepare, const std::function<bool()>& fnWrite,
                            const std::function<void(bool, bool)>& fnCheck)
{
    // A bound, so a write that never ends its changes fails the test instead of running on.
    constexpr int MAX_STEPS = 100;
    for (int nStep = 1; nStep <= MAX_STEPS; ++nStep)
    {
        SCOPED_TRACE("crash at change " + std::to_string(nStep));
        fnPrepare();
        FaultyDisk disk;
        disk.CrashAt(nStep);
        const bool bWritten = fnWrite();
        const bool bCrashed = disk.HasCrashed();
        disk.DropUnsynced();
        fnCheck(bWritten, bCrashed);
        if (!bCrashed)
            return nStep;
    }
    ADD_FAILURE() << "The write still crashed at change " << MAX_STEPS;
    return MAX_STEPS;
}
