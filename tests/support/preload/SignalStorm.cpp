// Preloaded into a program under test: sends its threads a signal that a handler doing nothing
// takes, every interval, from the program's start to its end, as the browser or the game a
// program runs inside does (support/SignalStorm.h). Programs the program starts inherit the
// preload through the environment and get a storm of their own. Set by the environment:
//   QM_SIGNAL_STORM              "restart" (the handler has SA_RESTART) or "norestart"
//   QM_SIGNAL_STORM_INTERVAL_US  microseconds between rounds (1000 when not set)
//   QM_SIGNAL_STORM_SPARED       program file names, separated by commas, that get no storm (a
//                                test's stand-in, whose own waits the storm is not meant to test)
// The start is announced on stderr with "signal-storm: process <pid>: started", and each tenfold
// count sent from 10 on with "signal-storm: process <pid>: <count> signals sent".

#include "support/SignalStorm.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

// Writes the line, after the process's prefix, to stderr.
void Announce(const char* szText)
{
    char szLine[160];
    const int nLength =
        std::snprintf(szLine, sizeof(szLine), "signal-storm: process %d: %s\n", static_cast<int>(getpid()), szText);
    if (nLength > 0)
        static_cast<void>(
            write(STDERR_FILENO, szLine, std::min(static_cast<std::size_t>(nLength), sizeof(szLine) - 1)));
}

// Runs on the storm's thread alone.
void OnRound(std::uint64_t uSent)
{
    static std::uint64_t s_uNextAnnounced = 10;
    if (uSent < s_uNextAnnounced)
        return;
    while (s_uNextAnnounced * 10 <= uSent)
        s_uNextAnnounced *= 10;
    char szText[64];
    std::snprintf(szText, sizeof(szText), "%llu signals sent", static_cast<unsigned long long>(s_uNextAnnounced));
    Announce(szText);
    s_uNextAnnounced *= 10;
}

// True when the program's file name is one of the spared.
bool IsSpared()
{
    const char* szSpared = std::getenv("QM_SIGNAL_STORM_SPARED");
    if (szSpared == nullptr || *szSpared == '\0')
        return false;
    char szExe[4096];
    const ssize_t nLength = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (nLength <= 0)
        return false;
    szExe[nLength] = '\0';
    const char* szSlash = std::strrchr(szExe, '/');
    const std::string_view strName(szSlash != nullptr ? szSlash + 1 : szExe);
    for (std::string_view strList(szSpared); !strList.empty();)
    {
        const std::size_t nComma = strList.find(',');
        if (strList.substr(0, nComma) == strName)
            return true;
        strList = nComma == std::string_view::npos ? std::string_view() : strList.substr(nComma + 1);
    }
    return false;
}

// Never destroyed: the storm goes on through the program's end, as a host's signals do.
SignalStorm* g_pStorm = nullptr;

__attribute__((constructor)) void StartStorm()
{
    const char* szMode = std::getenv("QM_SIGNAL_STORM");
    if (szMode == nullptr || *szMode == '\0' || IsSpared())
        return;
    const bool bRestart = std::strcmp(szMode, "restart") == 0;
    if (!bRestart && std::strcmp(szMode, "norestart") != 0)
    {
        Announce("QM_SIGNAL_STORM must be restart or norestart: no storm");
        return;
    }
    const char* szInterval = std::getenv("QM_SIGNAL_STORM_INTERVAL_US");
    const long nInterval = szInterval != nullptr ? std::strtol(szInterval, nullptr, 10) : 0;
    const std::chrono::microseconds interval =
        nInterval > 0 ? std::chrono::microseconds(nInterval) : SignalStorm::DEFAULT_INTERVAL;
    g_pStorm = new SignalStorm(bRestart, interval, OnRound);
    char szText[96];
    std::snprintf(szText, sizeof(szText), "%s, %s, every %lld us",
                  g_pStorm->IsRunning() ? "started" : "could not start", bRestart ? "SA_RESTART" : "no SA_RESTART",
                  static_cast<long long>(interval.count()));
    Announce(szText);
}

} // namespace
