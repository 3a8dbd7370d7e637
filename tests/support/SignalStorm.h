#pragma once
// A busy host's signals, for tests: a handler that does nothing is installed for one signal, and
// a thread of its own sends that signal to every other thread of the process every interval, as a
// browser's or a game's child-process watch, timer or profiler does. Each signal lands on a
// thread and cuts short the blocking call it is in (EINTR), with SA_RESTART or without: poll and
// the messaging library's waits are never restarted by the system.
// Used in-process by tests and preloaded into a program under test (support/preload/
// SignalStorm.cpp compiles this same source): it uses the standard library and the system alone.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <thread>

class SignalStorm
{
public:
    // No code of ours and no sanitizer uses it (a ControllerLink test uses SIGUSR1).
    static constexpr int SIGNAL = SIGUSR2;
    static constexpr std::chrono::microseconds DEFAULT_INTERVAL {1000};

    // Called on the storm's thread after each round with the signals sent so far.
    using RoundDone = std::function<void(std::uint64_t uSent)>;

    // Installs the handler (with SA_RESTART when bRestart) and starts sending.
    explicit SignalStorm(bool bRestart, std::chrono::microseconds interval = DEFAULT_INTERVAL,
                         RoundDone fnRoundDone = nullptr);
    // Stops sending, drops the signals still pending on any thread and puts the old disposition
    // back.
    ~SignalStorm();
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    // Signals sent so far (to threads that still existed).
    std::uint64_t Sent() const { return m_uSent.load(); }
    // False when the handler could not be installed or the thread not started: nothing is sent.
    bool IsRunning() const { return m_thread.joinable(); }

    // While it lives, the calling thread, and every thread it starts meanwhile, has the signal
    // blocked (Spared) or takes it (Exposed); at its end the thread's mask is as it was.
    class MaskScope
    {
    public:
        ~MaskScope();
        MaskScope(const MaskScope&) = delete;
        MaskScope& operator=(const MaskScope&) = delete;

    protected:
        explicit MaskScope(bool bBlocked);

    private:
        bool m_bBlocked;
        bool m_bWasBlocked;
    };
    // For a test's own peers, which the storm is not meant to test.
    class Spared : public MaskScope
    {
    public:
        Spared() : MaskScope(true) {}
    };
    // Inside a Spared scope, for the code under test.
    class Exposed : public MaskScope
    {
    public:
        Exposed() : MaskScope(false) {}
    };

private:
    void Run(std::chrono::microseconds interval, const RoundDone& fnRoundDone);

    struct sigaction m_oldAction = {};
    bool m_bInstalled = false;
    std::atomic<bool> m_bStop {false};
    std::atomic<std::uint64_t> m_uSent {0};
    std::thread m_thread;
};
