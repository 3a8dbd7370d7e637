#include "support/peers/PeerProcess.h"

#include "support/TempDir.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

bool PeerProcess::Start(const std::vector<std::string>& vecArgs, const fs::path& pathLog,
                        const std::vector<std::string>& vecEnv)
{
    std::vector<char*> vecEnviron;
    for (char** ppEntry = environ; *ppEntry; ++ppEntry)
    {
        const std::string_view svEntry(*ppEntry);
        const std::string_view svName = svEntry.substr(0, svEntry.find('=') + 1);
        bool bReplaced = false;
        for (const std::string& strSet : vecEnv)
            bReplaced = bReplaced || strSet.starts_with(svName);
        if (!bReplaced)
            vecEnviron.push_back(*ppEntry);
    }
    for (const std::string& strSet : vecEnv)
        vecEnviron.push_back(const_cast<char*>(strSet.c_str()));
    vecEnviron.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, pathLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> vecArgv;
    for (const std::string& strArg : vecArgs)
        vecArgv.push_back(const_cast<char*>(strArg.c_str()));
    vecArgv.push_back(nullptr);
    const int nError = posix_spawn(&m_pid, vecArgv[0], &actions, nullptr, vecArgv.data(), vecEnviron.data());
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0)
        m_pid = -1;
    return nError == 0;
}

std::string PeerProcess::StartListening(const std::string& strPeer, const std::vector<std::string>& vecArgs,
                                        const fs::path& pathOutput, const std::vector<int>& vecPorts,
                                        const fs::path& pathErrorLog)
{
    if (!Start(vecArgs, pathOutput))
        return strPeer + ": " + vecArgs[0] + " could not be started";
    for (int nPort : vecPorts)
    {
        if (!WaitForPort(nPort, 60) || !IsRunning())
        {
            std::ifstream in(pathErrorLog);
            const std::string strLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            Stop();
            return strPeer + ": did not start listening on port " + std::to_string(nPort) + ": " + strLog;
        }
    }
    return std::string();
}

bool PeerProcess::IsRunning()
{
    if (m_pid <= 0)
        return false;
    int nStatus = 0;
    if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid)
    {
        m_pid = -1;
        return false;
    }
    return true;
}

int PeerProcess::WaitForExit(int nSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    while (m_pid > 0)
    {
        int nStatus = 0;
        if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid)
        {
            m_pid = -1;
            return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void PeerProcess::Stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int nStatus = 0;
    while (::waitpid(m_pid, &nStatus, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &nStatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
}

int PeerProcess::FreePort()
{
    const int nSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t nLen = sizeof(addr);
    int nPort = -1;
    if (::bind(nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(nSocket, reinterpret_cast<sockaddr*>(&addr), &nLen) == 0)
        nPort = ntohs(addr.sin_port);
    ::close(nSocket);
    return nPort;
}

bool PeerProcess::WaitForPort(int nPort, int nSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const int nSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(nPort));
        const bool bConnected = ::connect(nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(nSocket);
        if (bConnected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void PeerProcess::OpenFolderChain(const fs::path& pathFolder)
{
    const fs::path pathRoot = TempDir::Root();
    for (fs::path path = pathFolder; !path.empty(); path = path.parent_path())
    {
        ::chmod(path.c_str(), 0755);
        if (path == pathRoot || path == path.parent_path())
            break;
    }
}
