// Preloaded into a program under test: kills the process with SIGKILL at the Nth call of one
// kind whose path holds a given text, so a test can stop the program at an exact point of a
// write. Set by the environment:
//   QM_CRASH_CALL  "open" (opens for writing), "pwrite", "fsync" or "rename" (its new name)
//   QM_CRASH_PATH  text the path must hold
//   QM_CRASH_NTH   which matching call (1 for the first)
//   QM_CRASH_WHEN  "before" the call, "after" it, or "half" (pwrite: half the bytes, then the kill)
// Each kill is announced on stderr with "crash-at-call:" and the path first.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Settings
{
    std::string strCall;
    std::string strPath;
    long nNth = 0;
    std::string strWhen;
};

const Settings& GetSettings()
{
    static const Settings s_settings = []
    {
        Settings settings;
        const char* szCall = std::getenv("QM_CRASH_CALL");
        const char* szPath = std::getenv("QM_CRASH_PATH");
        const char* szNth = std::getenv("QM_CRASH_NTH");
        const char* szWhen = std::getenv("QM_CRASH_WHEN");
        if (szCall && szPath && szNth)
        {
            settings.strCall = szCall;
            settings.strPath = szPath;
            settings.nNth = std::strtol(szNth, nullptr, 10);
            settings.strWhen = szWhen ? szWhen : "before";
        }
        return settings;
    }();
    return s_settings;
}

std::atomic<long> g_nMatches {0};
// The descriptors opened on a matching path, for the calls that take a descriptor.
constexpr int MAX_FDS = 4096;
std::atomic<bool> g_abWatched[MAX_FDS];

template <class Fn>
Fn Next(const char* szName)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, szName));
}

bool PathMatches(const char* szPath)
{
    const Settings& rSettings = GetSettings();
    return szPath && !rSettings.strPath.empty() && std::strstr(szPath, rSettings.strPath.c_str()) != nullptr;
}

bool IsWatched(int nFd)
{
    return nFd >= 0 && nFd < MAX_FDS && g_abWatched[nFd].load();
}

// True when this matching call of that kind is the one to crash at.
bool IsTheCall(const char* szCall)
{
    const Settings& rSettings = GetSettings();
    return rSettings.strCall == szCall && ++g_nMatches == rSettings.nNth;
}

[[noreturn]] void Crash(const char* szCall, const char* szWhat)
{
    char szLine[512];
    const int nLength = std::snprintf(szLine, sizeof(szLine), "crash-at-call: %s %s %s\n", szWhat, szCall,
                                      GetSettings().strWhen.c_str());
    if (nLength > 0)
        (void)!::write(2, szLine, static_cast<std::size_t>(nLength));
    ::kill(::getpid(), SIGKILL);
    for (;;)
        ::pause();
}

std::string FdPath(int nFd)
{
    char szLink[64];
    std::snprintf(szLink, sizeof(szLink), "/proc/self/fd/%d", nFd);
    char szTarget[4096];
    const ssize_t nLength = ::readlink(szLink, szTarget, sizeof(szTarget) - 1);
    return nLength > 0 ? std::string(szTarget, static_cast<std::size_t>(nLength)) : std::string("?");
}

int OpenAndWatch(const char* szPath, int nFlags, mode_t mode)
{
    using OpenFn = int (*)(const char*, int, ...);
    static const OpenFn s_fnOpen = Next<OpenFn>("open");
    // Every descriptor on a matching path is watched (a file may be synced through a read-only
    // one); only opens for writing count as "open" calls.
    const bool bMatches = PathMatches(szPath);
    const bool bCrash = bMatches && (nFlags & (O_WRONLY | O_RDWR | O_CREAT)) != 0 && IsTheCall("open");
    if (bCrash && GetSettings().strWhen == "before")
        Crash("open", szPath);
    const int nFd = s_fnOpen(szPath, nFlags, mode);
    if (nFd >= 0 && nFd < MAX_FDS)
        g_abWatched[nFd] = bMatches;
    if (bCrash)
        Crash("open", szPath);
    return nFd;
}

} // namespace

extern "C" {

int open(const char* szPath, int nFlags, ...)
{
    mode_t mode = 0;
    if (nFlags & (O_CREAT | O_TMPFILE))
    {
        va_list args;
        va_start(args, nFlags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return OpenAndWatch(szPath, nFlags, mode);
}

// On this platform both names open the same way.
int open64(const char* szPath, int nFlags, ...) __attribute__((alias("open")));

ssize_t pwrite(int nFd, const void* pvData, size_t uCount, off_t offset)
{
    using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
    static const PwriteFn s_fnPwrite = Next<PwriteFn>("pwrite");
    if (!IsWatched(nFd) || !IsTheCall("pwrite"))
        return s_fnPwrite(nFd, pvData, uCount, offset);
    const std::string strPath = FdPath(nFd);
    if (GetSettings().strWhen == "before")
        Crash("pwrite", strPath.c_str());
    const size_t uWrite = GetSettings().strWhen == "half" ? uCount / 2 : uCount;
    (void)s_fnPwrite(nFd, pvData, uWrite, offset);
    Crash("pwrite", strPath.c_str());
}

ssize_t pwrite64(int nFd, const void* pvData, size_t uCount, off_t offset)
{
    return pwrite(nFd, pvData, uCount, offset);
}

int fsync(int nFd)
{
    using FsyncFn = int (*)(int);
    static const FsyncFn s_fnFsync = Next<FsyncFn>("fsync");
    if (!IsWatched(nFd) || !IsTheCall("fsync"))
        return s_fnFsync(nFd);
    const std::string strPath = FdPath(nFd);
    if (GetSettings().strWhen == "before")
        Crash("fsync", strPath.c_str());
    (void)s_fnFsync(nFd);
    Crash("fsync", strPath.c_str());
}

int close(int nFd)
{
    using CloseFn = int (*)(int);
    static const CloseFn s_fnClose = Next<CloseFn>("close");
    if (nFd >= 0 && nFd < MAX_FDS)
        g_abWatched[nFd] = false;
    return s_fnClose(nFd);
}

int rename(const char* szFrom, const char* szTo)
{
    using RenameFn = int (*)(const char*, const char*);
    static const RenameFn s_fnRename = Next<RenameFn>("rename");
    if (!PathMatches(szTo) || !IsTheCall("rename"))
        return s_fnRename(szFrom, szTo);
    if (GetSettings().strWhen == "before")
        Crash("rename", szTo);
    const int nResult = s_fnRename(szFrom, szTo);
    Crash("rename", szTo);
    (void)nResult;
}

} // extern "C"
