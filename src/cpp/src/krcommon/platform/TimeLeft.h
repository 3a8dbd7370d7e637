#pragma once
// Waits bounded on the program's clock, gone on with for what is left of the bound when a signal
// cuts them short: a host may send signals to any of our threads, and a caught one ends a poll
// with EINTR whether or not its handler asked for restarts. The wait then neither fails nor starts
// its whole bound again.

#include "krcommon/platform/Disk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

// What is left until timeEnd on the program's clock, in whole milliseconds rounded up, so that a
// wait for it lasts out the bound; zero once the bound has passed.
std::chrono::milliseconds TimeLeft(IDisk::Clock::time_point timeEnd);

// TimeLeft as a poll's time-out, at most INT_MAX.
int PollTimeOutLeft(IDisk::Clock::time_point timeEnd);

// A poll until timeEnd: fnPoll(nWaitMs) polls for up to nWaitMs and returns what poll(2) returns,
// with errno set on failure (zmq_poll does the same). A signal makes it poll again for what is
// left. Zero once the bound has passed with nothing ready; -1 with errno set on any other error.
template <typename Poll>
int PollUntil(IDisk::Clock::time_point timeEnd, const Poll& fnPoll)
{
    int nResult;
    do
        nResult = fnPoll(PollTimeOutLeft(timeEnd));
    while (nResult < 0 && errno == EINTR);
    return nResult;
}

// As PollUntil for a bound of nTimeOutMs from now: -1 waits without a bound, 0 does not wait. A
// bound already past when a signal came polls once more without waiting, so what arrived
// meanwhile is still seen.
template <typename Poll>
int PollWithin(long nTimeOutMs, const Poll& fnPoll)
{
    const bool bBounded = nTimeOutMs >= 0;
    const IDisk::Clock::time_point timeEnd =
        bBounded ? GetDisk().Now() + std::chrono::milliseconds(nTimeOutMs) : IDisk::Clock::time_point();
    int nResult = fnPoll(bBounded ? static_cast<int>(std::min<long>(nTimeOutMs, INT_MAX)) : -1);
    while (nResult < 0 && errno == EINTR)
        nResult = fnPoll(bBounded ? PollTimeOutLeft(timeEnd) : -1);
    return nResult;
}
