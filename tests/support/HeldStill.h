#pragma once
// Holds a peer process still, as a process the system stops would be: it keeps its sockets (the
// kernel still takes connections and bytes for it) and answers nothing until let go.

#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/types.h>

// A process stopped (SIGSTOP) for the life of this object, and let go on (SIGCONT) at its end or
// at Release, so a failed assertion never leaves it stopped. Made once every thread has stopped.
class HeldStill
{
public:
    explicit HeldStill(pid_t pid) : m_pid(pid)
    {
        ::kill(m_pid, SIGSTOP);
        EXPECT_TRUE(WaitFor([this] { return AllThreadsStopped(); })) << m_pid;
    }
    ~HeldStill() { Release(); }
    HeldStill(const HeldStill&) = delete;
    HeldStill& operator=(const HeldStill&) = delete;

    void Release()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
        m_pid = -1;
    }

private:
    bool AllThreadsStopped() const
    {
        std::error_code ec;
        const std::filesystem::path pathTasks = "/proc/" + std::to_string(m_pid) + "/task";
        for (const auto& rEntry : std::filesystem::directory_iterator(pathTasks, ec))
        {
            std::ifstream stream(rEntry.path() / "stat");
            std::string strStat((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            // The state follows the command's closing parenthesis.
            const std::size_t nAt = strStat.rfind(')');
            if (nAt == std::string::npos || nAt + 2 >= strStat.size() || strStat[nAt + 2] != 'T')
                return false;
        }
        return !ec;
    }

    pid_t m_pid;
};
