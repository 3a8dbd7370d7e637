/*
 * Forks a child that runs the hold step, sends its answer as one byte over a pipe, then pauses
 * until Kill sends SIGKILL and reaps it.
 */
#include "support/HoldingChild.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

HoldingChild::HoldingChild(const std::function<bool()>& fnHold)
{
    int aPipe[2];
    if (::pipe(aPipe) != 0)
        return;
    m_nPid = ::fork();
    if (m_nPid == 0)
    {
        ::close(aPipe[0]);
        const char c = fnHold() ? 'y' : 'n';
        (void)!::write(aPipe[1], &c, 1);
        for (;;)
            ::pause();
    }
    ::close(aPipe[1]);
    char c = 'n';
    // A failed fork, or a child that died before writing (read sees end of file), reads as not
    // holding.
    m_bHolds = m_nPid > 0 && ::read(aPipe[0], &c, 1) == 1 && c == 'y';
    ::close(aPipe[0]);
}

void HoldingChild::Kill()
{
    if (m_nPid <= 0)
        return;
    ::kill(m_nPid, SIGKILL);
    ::waitpid(m_nPid, nullptr, 0);
    m_nPid = -1;
}
