#pragma once
// A scope in which the calling thread takes none of the given signals. One sent to the thread
// meanwhile stays pending and is taken when the scope ends, unless the scope's owner takes it
// first; one sent to the process goes to another thread.

#include <signal.h>

class CSignalsHeld
{
public:
    explicit CSignalsHeld(const sigset_t& rSetHeld);
    // The thread's mask as it was.
    ~CSignalsHeld();
    CSignalsHeld(const CSignalsHeld&) = delete;
    CSignalsHeld& operator=(const CSignalsHeld&) = delete;

    // Every signal but those a fault raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS):
    // what a host may send at any time. Held around a library call that loses work of its own
    // when a signal cuts it short, which no retry can bring back.
    static sigset_t Asynchronous();

private:
    sigset_t m_setOld;
    bool m_bHeld = false;
};
