#include "support/SignalStorm.h"

#include <cstdlib>
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

namespace {

void DoNothing(int)
{
}

// Sets the signal's place in the calling thread's mask; whether it was blocked before.
bool SetBlocked(bool bBlock)
{
    sigset_t setSignal;
    sigemptyset(&setSignal);
    sigaddset(&setSignal, SignalStorm::SIGNAL);
    sigset_t setOld;
    sigemptyset(&setOld);
    pthread_sigmask(bBlock ? SIG_BLOCK : SIG_UNBLOCK, &setSignal, &setOld);
    return sigismember(&setOld, SignalStorm::SIGNAL) == 1;
}

} // namespace

SignalStorm::SignalStorm(bool bRestart, std::chrono::microseconds interval, RoundDone fnRoundDone)
{
    struct sigaction objAction = {};
    objAction.sa_handler = DoNothing;
    sigemptyset(&objAction.sa_mask);
    objAction.sa_flags = bRestart ? SA_RESTART : 0;
    m_bInstalled = sigaction(SIGNAL, &objAction, &m_oldAction) == 0;
    if (!m_bInstalled)
        return;
    try
    {
        m_thread = std::thread(&SignalStorm::Run, this, interval, std::move(fnRoundDone));
    }
    catch (const std::system_error&)
    {
    }
}

SignalStorm::~SignalStorm()
{
    m_bStop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (!m_bInstalled)
        return;
    // A thread that has the signal blocked still holds one pending: ignoring the signal drops it
    // everywhere, so the old disposition (perhaps the default, which ends the process) never
    // meets it.
    struct sigaction objIgnore = {};
    objIgnore.sa_handler = SIG_IGN;
    sigemptyset(&objIgnore.sa_mask);
    sigaction(SIGNAL, &objIgnore, nullptr);
    sigaction(SIGNAL, &m_oldAction, nullptr);
}

void SignalStorm::Run(std::chrono::microseconds interval, const RoundDone& fnRoundDone)
{
    SetBlocked(true);
    const pid_t pidSelf = ::getpid();
    const pid_t tidSelf = ::gettid();
    while (!m_bStop.load())
    {
        // The threads as they are now: some come and go between rounds.
        if (DIR* pDir = ::opendir("/proc/self/task"))
        {
            while (const dirent* pEntry = ::readdir(pDir))
            {
                const pid_t tid = static_cast<pid_t>(std::atoi(pEntry->d_name));
                // A thread that ended since the listing is simply not there any more.
                if (tid > 0 && tid != tidSelf && ::tgkill(pidSelf, tid, SIGNAL) == 0)
                    m_uSent.fetch_add(1);
            }
            ::closedir(pDir);
        }
        if (fnRoundDone)
            fnRoundDone(m_uSent.load());
        std::this_thread::sleep_for(interval);
    }
}

SignalStorm::MaskScope::MaskScope(bool bBlocked) : m_bBlocked(bBlocked), m_bWasBlocked(SetBlocked(bBlocked))
{
}

SignalStorm::MaskScope::~MaskScope()
{
    if (m_bWasBlocked != m_bBlocked)
        SetBlocked(m_bWasBlocked);
}
