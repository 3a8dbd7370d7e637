#include "quillmoor/platform/ProcessLaunch.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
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
        if (bNewSession)
        {
            const int nError = ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSID);
            if (nError != 0)
                return nError;
        }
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
    while (::waitpid(nPid, &nStatus, 0) < 0 && errno == EINTR)
    {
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

    CSpawnSettings settings;
    rnErrorCode = settings.Prepare(bNewSession);
    if (rnErrorCode != 0)
        return false;
    pid_t nPid = 0;
    rnErrorCode = ::posix_spawn(&nPid, vecTexts.front().c_str(), settings.FileActions(), settings.Attributes(),
                                vecArgv.data(), environ);
    if (rnErrorCode != 0)
        return false;
    std::thread(ReapChild, nPid).detach();
    return true;
}
