#pragma once
// A lock for very short sections that never block: taking it free costs one atomic exchange and
// giving it back one store. While the process has a single thread it is taken with a plain store,
// as the C library's own heap does, since nothing can contend and a new thread starts only after
// the section. A waiter spins briefly and then yields, so a holder that was preempted gets the
// processor back. Not recursive: code that may come back into the same lock (logging, which
// formats pooled strings) must run after the section.

#include <atomic>
#include <sched.h>
#include <sys/single_threaded.h>

class CSpinLock
{
public:
    void lock()
    {
        if (__libc_single_threaded)
        {
            m_bLocked.store(true, std::memory_order_relaxed);
            return;
        }
        while (m_bLocked.exchange(true, std::memory_order_acquire))
            WaitUntilFree();
    }
    void unlock() { m_bLocked.store(false, std::memory_order_release); }

private:
    static void CpuRelax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    void WaitUntilFree() const
    {
        for (int nSpins = 0; m_bLocked.load(std::memory_order_relaxed); ++nSpins)
        {
            if (nSpins < 64)
                CpuRelax();
            else
                ::sched_yield();
        }
    }

    std::atomic<bool> m_bLocked{false};
};
