#pragma once
// A system call that a signal cut short is made again: a host may send signals to any of our
// threads, and a caught one ends a call with EINTR whether or not its handler asked for restarts.
// For calls without a time-out of their own (reads, writes, opens, locks, process waits); a wait
// with a bound goes on for what is left of it instead.

#include <cerrno>

// The call's result, made again for as long as it fails with EINTR.
template <typename Call>
auto RetryOnEintr(const Call& fnCall) -> decltype(fnCall())
{
    decltype(fnCall()) result;
    do
        result = fnCall();
    while (result == -1 && errno == EINTR);
    return result;
}
