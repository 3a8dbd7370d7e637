#pragma once
// A program under test run inside a busy host's signals (support/preload/SignalStorm.cpp), with
// the handler installed with SA_RESTART and without, one case each: the environment that preloads
// the storm, and what the storm says on stderr once it has sent its signals. A test program using
// it has QM_SIGNAL_STORM_LIBRARY defined (tests/CMakeLists.txt).

#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

struct SignalStormCase
{
    const char* szName;
    bool bRestart;
};

inline const SignalStormCase SIGNAL_STORM_CASES[] = {{"Restart", true}, {"NoRestart", false}};

// Names the case in a failure, and in the test list through testing::PrintToStringParamName.
inline void PrintTo(const SignalStormCase& rCase, std::ostream* pStream)
{
    *pStream << rCase.szName;
}

// "NAME=VALUE" entries that preload the storm into a program and those it starts.
inline std::vector<std::string> SignalStormEnvironment(const SignalStormCase& rCase)
{
    return {std::string("LD_PRELOAD=") + QM_SIGNAL_STORM_LIBRARY,
            std::string("QM_SIGNAL_STORM=") + (rCase.bRestart ? "restart" : "norestart")};
}

// The storm's line once it has sent at least nCount signals (a power of ten, from 10) to the
// threads of the process.
inline std::string SignalStormSentLine(pid_t pid, unsigned long long nCount)
{
    return "signal-storm: process " + std::to_string(pid) + ": " + std::to_string(nCount) + " signals sent";
}

// The texts of the log, among those that say a call was taken as failed because a signal cut it
// short, that it holds.
inline std::vector<std::string> SignalStormFailures(const std::string& strLog)
{
    std::vector<std::string> vecFound;
    for (const char* szText : {"Error from zmq_poll", "ZMQ receive error", "Interrupted system call"})
        if (strLog.find(szText) != std::string::npos)
            vecFound.emplace_back(szText);
    return vecFound;
}

// Signals sent while a program's work ran: enough that every thread of it met many.
constexpr unsigned long long SIGNAL_STORM_ENOUGH = 1000;
