#pragma once
// A child process that takes something (a lock, a product) and holds it until it is killed, so
// a test sees what another process's hold, and its death, do.

#include <functional>
#include <sys/types.h>

class HoldingChild
{
public:
    // Forks; the child runs the step and then waits without end, so what the step takes must
    // outlive it (it is never freed: the child only dies by the signal). Holds() tells what the
    // step answered.
    explicit HoldingChild(const std::function<bool()>& fnHold);
    ~HoldingChild() { Kill(); }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    // SIGKILL, so the child releases nothing itself; reaps it.
    void Kill();
    bool Holds() const { return m_bHolds; }
    pid_t Pid() const { return m_nPid; }

private:
    pid_t m_nPid = -1;
    bool m_bHolds = false;
};
