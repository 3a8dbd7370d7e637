#include "quillmoor/platform/ProcessLaunch.h"

#include "krcommon/platform/RetryOnEintr.h"
#include "quillmoor/QuillmoorLog.h"

#include <cerrno>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

// Owns the spawn attributes and file actions for one launch.
class CSpawnSettings
{
public:
    CSpawnSettings()
    {
        m_bReady = ::posix_spawnattr_init(&m_attributes) == 0;
        m_bReady = ::posix_spawn_file_actions_init(&m_fileActions) == 0 && m_bReady;
    }
    ~CSpawnSettings()
    {
        ::posix_spawn_file_actions_destroy(&m_fileActions);
        ::posix_spawnattr_destroy(&m_attributes);
    }
    CSpawnSettings(const CSpawnSettings&) = delete;
    CSpawnSettings& operator=(const CSpawnSettings&) = delete;

    // 0 or the error number.
    int Prepare(bool bNewSession)
    {
        if (!m_bReady)
            return ENOMEM;
        // The program starts as from a shell, whatever the host's threads block or the host ignores.
        sigset_t setNone;
        sigset_t setAll;
        ::sigemptyset(&setNone);
        ::sigfillset(&setAll);
        short nFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (bNewSession)
            nFlags |= POSIX_SPAWN_SETSID;
        int nError = ::posix_spawnattr_setsigmask(&m_attributes, &setNone);
        if (nError == 0)
            nError = ::posix_spawnattr_setsigdefault(&m_attributes, &setAll);
        if (nError == 0)
            nError = ::posix_spawnattr_setflags(&m_attributes, nFlags);
        if (nError != 0)
            return nError;
        // Descriptors of the host (sockets, lock files) stay with the host.
        return ::posix_spawn_file_actions_addclosefrom_np(&m_fileActions, 3);
    }

    const posix_spawnattr_t* Attributes() const { return &m_attributes; }
    const posix_spawn_file_actions_t* FileActions() const { return &m_fileActions; }

private:
    posix_spawnattr_t m_attributes {};
    posix_spawn_file_actions_t m_fileActions {};
    bool m_bReady = false;
};

void ReapChild(pid_t nPid)
{
    int nStatus = 0;
    static_cast<void>(RetryOnEintr([&] { return ::waitpid(nPid, &nStatus, 0); }));
}

// Children whose reaping thread could not be made (under a limit on threads): each later launch
// reaps those that have ended meanwhile, so they stay zombies only until then.
std::mutex g_mutexUnreaped;
std::vector<pid_t> g_vecUnreaped;

void ReapEndedChildren()
{
    std::lock_guard<std::mutex> lock(g_mutexUnreaped);
    std::erase_if(g_vecUnreaped,
                  [](pid_t nPid)
                  {
                      int nStatus = 0;
                      const pid_t nResult = RetryOnEintr([&] { return ::waitpid(nPid, &nStatus, WNOHANG); });
                      // Kept while it runs (0); dropped once reaped, or when it is no child of ours (ECHILD).
                      return nResult != 0;
                  });
}

void ReapOnThread(pid_t nPid)
{
    try
    {
        std::thread(ReapChild, nPid).detach();
    }
    catch (const std::system_error& e)
    {
        KR_LOG(QUILLMOOR, LVL_WARN, "Could not start a thread to reap process %d, reaped at a later launch: %s",
               static_cast<int>(nPid), e.what());
        std::lock_guard<std::mutex> lock(g_mutexUnreaped);
        g_vecUnreaped.push_back(nPid);
    }
}

} // namespace

bool LaunchProgram(const CKRString& strProgramPath, const std::vector<CKRString>& vecArguments, bool bNewSession,
                   int& rnErrorCode)
{
    std::vector<std::string> vecTexts;
    vecTexts.reserve(vecArguments.size() + 1);
    vecTexts.push_back(strProgramPath.ToStdString());
    for (const CKRString& strArgument : vecArguments)
        vecTexts.push_back(strArgument.ToStdString());
    std::vector<char*> vecArgv;
    for (std::string& strText : vecTexts)
        vecArgv.push_back(strText.data());
    vecArgv.push_back(nullptr);

    ReapEndedChildren();
    CSpawnSettings settings;
    rnErrorCode = settings.Prepare(bNewSession);
    if (rnErrorCode != 0)
        return false;
    pid_t nPid = 0;
    rnErrorCode = ::posix_spawn(&nPid, vecTexts.front().c_str(), settings.FileActions(), settings.Attributes(),
                                vecArgv.data(), environ);
    if (rnErrorCode != 0)
        return false;
    ReapOnThread(nPid);
    return true;
}
