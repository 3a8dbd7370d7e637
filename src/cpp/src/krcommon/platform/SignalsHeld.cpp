/*
 * Blocks the given signals on the calling thread for the object's life and saves the old mask,
 * which the destructor restores only if blocking succeeded.
 */
#include "krcommon/platform/SignalsHeld.h"

#include <pthread.h>

CSignalsHeld::CSignalsHeld(const sigset_t& rSetHeld)
{
    m_bHeld = pthread_sigmask(SIG_BLOCK, &rSetHeld, &m_setOld) == 0;
}

CSignalsHeld::~CSignalsHeld()
{
    if (m_bHeld)
        pthread_sigmask(SIG_SETMASK, &m_setOld, nullptr);
}

sigset_t CSignalsHeld::Asynchronous()
{
    sigset_t setAsynchronous;
    sigfillset(&setAsynchronous);
    for (const int nFault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&setAsynchronous, nFault);
    return setAsynchronous;
}
