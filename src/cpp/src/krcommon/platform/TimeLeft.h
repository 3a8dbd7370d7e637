#pragma once
// Waits bounded on the program's clock, gone on with for what is left of the bound when a signal
// cuts them short: a host may send signals to any of our threads, and a caught one ends a poll
// with EINTR whether or not its handler asked for restarts. The wait then neither fails nor starts
// its whole bound again.

#include "krcommon/platform/Disk.h"
#include "krcommon/platform/RetryOnEintr.h"

#include <chrono>

// What is left until timeEnd on the program's clock, in whole milliseconds rounded up, so that a
// wait for it lasts out the bound; zero once the bound has passed.
std::chrono::milliseconds TimeLeft(IDisk::Clock::time_point timeEnd);

// TimeLeft as a poll's time-out, at most INT_MAX.
int PollTimeOutLeft(IDisk::Clock::time_point timeEnd);

// A poll until timeEnd: fnPoll(nWaitMs) polls for up to nWaitMs and returns what poll(2) returns,
// with errno set on failure (zmq_poll does the same). A signal makes it poll again for what is
// left; a bound already past then polls once more without waiting, so what arrived meanwhile is
// still seen. Zero once the bound has passed with nothing ready; -1 with errno set on any other
// error.
template <typename Poll>
int PollUntil(IDisk::Clock::time_point timeEnd, const Poll& fnPoll)
{
    return RetryOnEintr([&] { return fnPoll(PollTimeOutLeft(timeEnd)); });
}

// As PollUntil for a bound of nTimeOutMs from now; -1 waits without a bound, 0 does not wait.
template <typename Poll>
int PollWithin(long nTimeOutMs, const Poll& fnPoll)
{
    if (nTimeOutMs < 0)
        return RetryOnEintr([&] { return fnPoll(-1); });
    return PollUntil(GetDisk().Now() + std::chrono::milliseconds(nTimeOutMs), fnPoll);
}
