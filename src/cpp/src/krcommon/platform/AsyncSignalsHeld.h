#pragma once
// A scope in which the calling thread takes no asynchronous signal. A signal sent to the thread
// meanwhile stays pending and is taken when the scope ends; one sent to the process goes to
// another thread. For a library call that loses work of its own when a signal cuts it short,
// which no retry can bring back. Signals that a fault raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS) are left as they are.

#include <signal.h>

class CAsyncSignalsHeld
{
public:
    CAsyncSignalsHeld();
    // The thread's mask as it was.
    ~CAsyncSignalsHeld();
    CAsyncSignalsHeld(const CAsyncSignalsHeld&) = delete;
    CAsyncSignalsHeld& operator=(const CAsyncSignalsHeld&) = delete;

private:
    sigset_t m_setOld;
    bool m_bHeld = false;
};
