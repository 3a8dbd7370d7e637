/*
 * Blocks every signal except the fault signals for the calling thread, and keeps the old mask for
 * the destructor to restore.
 */
#include "krcommon/platform/AsyncSignalsHeld.h"

#include <pthread.h>

CAsyncSignalsHeld::CAsyncSignalsHeld()
{
    sigset_t setHeld;
    sigfillset(&setHeld);
    for (const int nFault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&setHeld, nFault);
    // m_bHeld makes sure the destructor restores only a mask that was actually saved.
    m_bHeld = pthread_sigmask(SIG_BLOCK, &setHeld, &m_setOld) == 0;
}

CAsyncSignalsHeld::~CAsyncSignalsHeld()
{
    if (m_bHeld)
        pthread_sigmask(SIG_SETMASK, &m_setOld, nullptr);
}
