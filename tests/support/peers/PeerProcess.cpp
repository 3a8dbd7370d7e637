/*
 * Starts and stops the server processes that test peers run. Start builds the environment and the
 * descriptor setup, then spawns with posix_spawn. StartListening checks through /proc that the
 * child really holds its ports. StartOnFreePorts draws ports, lets the peer write its
 * configuration, and retries when a port was lost to another program. The chosen pid is shared by
 * IsRunning, WaitForExit and Stop; whichever reaps the child resets it to -1. FreePort draws from
 * a process-wide queue that tests can preload.
 */
#include "support/peers/PeerProcess.h"

#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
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
        // The name keeps its "=", so "PATH=" cannot match a setting "PATHX=...". Example:
        // "HOME=/root" with vecEnv {"HOME=/tmp"} is dropped, and "HOME=/tmp" is appended below.
        const std::string_view svName = svEntry.substr(0, svEntry.find('=') + 1);
        bool bReplaced = false;
        for (const std::string& strSet : vecEnv)
            bReplaced = bReplaced || strSet.starts_with(svName);
        if (!bReplaced)
            vecEnviron.push_back(*ppEntry);
    }
    // The pointers point into vecEnv and vecArgs, which outlive the call because posix_spawn
    // copies them into the child before returning.
    for (const std::string& strSet : vecEnv)
        vecEnviron.push_back(const_cast<char*>(strSet.c_str()));
    vecEnviron.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added. Standard input is /dev/null, output goes to
    // the given descriptor or is appended to the log, and error duplicates output. The closefrom
    // step comes last, so a m_nOutputFd of 3 or more is already copied onto 1 before it is closed.
    if (!m_bStreamsClosed)
    {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (m_nOutputFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, m_nOutputFd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, pathLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // The test's own sockets stay its own: a listening one the program inherited would let it
    // seem to listen on a port it never bound.
    posix_spawn_file_actions_addclosefrom_np(&actions, m_bStreamsClosed ? 0 : 3);
    std::vector<char*> vecArgv;
    for (const std::string& strArg : vecArgs)
        vecArgv.push_back(const_cast<char*>(strArg.c_str()));
    vecArgv.push_back(nullptr);
    // posix_spawn, not posix_spawnp, so vecArgs[0] must be a path; PATH is not searched. On
    // failure m_pid is reset to -1 so that Stop and IsRunning treat the process as never started.
    const int nError = posix_spawn(&m_pid, vecArgv[0], &actions, nullptr, vecArgv.data(), vecEnviron.data());
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0)
        m_pid = -1;
    return nError == 0;
}

namespace {

std::string ReadLog(const fs::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Ports queued by ChooseNextPortsForTesting, handed out first and in order; the mutex lets peers
// start from several threads.
std::mutex g_mutexChosenPorts;
std::deque<int> g_dequeChosenPorts;

} // namespace

std::string PeerProcess::StartListening(const std::string& strPeer, const std::vector<std::string>& vecArgs,
                                        const fs::path& pathOutput, const std::vector<int>& vecPorts,
                                        const fs::path& pathErrorLog)
{
    // With an empty vecPorts this succeeds as soon as the spawn does.
    if (!Start(vecArgs, pathOutput))
        return strPeer + ": " + vecArgs[0] + " could not be started";
    for (int nPort : vecPorts)
    {
        // A peer that cannot bind its port gives up and ends.
        bool bListening = false;
        WaitFor(
            [&]
            {
                // IsRunning reaps a child that has ended and sets m_pid to -1, which ends the wait
                // early instead of waiting out the 60 seconds.
                bListening = IsRunning() && HoldsListeningPort(m_pid, nPort);
                return bListening || m_pid <= 0;
            },
            std::chrono::seconds(60));
        if (!bListening)
        {
            // When both paths name the same file, it is quoted once.
            std::string strLog = ReadLog(pathErrorLog);
            if (pathOutput != pathErrorLog)
                strLog += ReadLog(pathOutput);
            Stop();
            return strPeer + ": did not start listening on port " + std::to_string(nPort) + ": " + strLog;
        }
    }
    return std::string();
}

std::string PeerProcess::StartOnFreePorts(const std::string& strPeer, std::vector<int>& rvecPorts,
                                          const std::function<std::vector<std::string>()>& fnConfigure,
                                          const fs::path& pathOutput, const fs::path& pathErrorLog)
{
    std::string strError;
    // Up to five attempts, retrying only when the logs quoted in the error mention "Address
    // already in use". Any other failure, or the fifth one, is returned as it is.
    for (int nAttempt = 0; nAttempt < 5; ++nAttempt)
    {
        // Distinct: a port just given back may be chosen again.
        for (auto itPort = rvecPorts.begin(); itPort != rvecPorts.end(); ++itPort)
        {
            do
                *itPort = FreePort();
            while (*itPort > 0 && std::find(rvecPorts.begin(), itPort, *itPort) != itPort);
        }
        // Only this attempt's lines tell whether it lost a port.
        std::error_code ec;
        // Old logs are removed so that a previous attempt's bind error neither triggers a retry
        // nor appears in this attempt's message.
        fs::remove(pathOutput, ec);
        fs::remove(pathErrorLog, ec);
        strError = StartListening(strPeer, fnConfigure(), pathOutput, rvecPorts, pathErrorLog);
        if (strError.find("Address already in use") == std::string::npos)
            break;
    }
    return strError;
}

bool PeerProcess::IsRunning()
{
    if (m_pid <= 0)
        return false;
    int nStatus = 0;
    // waitpid returns the pid once the child has ended, 0 while it runs, and -1 on error; only the
    // first case counts as not running.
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
        // On timeout m_pid stays set, so a later Stop still terminates and reaps the child.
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
    // Polls every 20 ms for up to 20 seconds after SIGTERM, then kills and blocks until the child
    // is reaped. A waitpid error also ends the loop.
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
    {
        std::lock_guard<std::mutex> lock(g_mutexChosenPorts);
        if (!g_dequeChosenPorts.empty())
        {
            const int nPort = g_dequeChosenPorts.front();
            g_dequeChosenPorts.pop_front();
            return nPort;
        }
    }
    // Binding to port 0 lets the kernel pick an unused port, which getsockname reports in network
    // order. The socket is closed at once, so the port is only free at that moment. If socket or
    // bind fails, -1 is returned.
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

void PeerProcess::ChooseNextPortsForTesting(const std::vector<int>& vecPorts)
{
    std::lock_guard<std::mutex> lock(g_mutexChosenPorts);
    g_dequeChosenPorts.assign(vecPorts.begin(), vecPorts.end());
}

bool PeerProcess::HoldsListeningPort(pid_t pid, int nPort)
{
    // The kernel's table of this network namespace: "sl local remote state ... uid timeout inode",
    // with 127.0.0.1 as 0100007F and the state LISTEN as 0A.
    char szLocal[16];
    std::snprintf(szLocal, sizeof(szLocal), "0100007F:%04X", static_cast<unsigned>(nPort));
    std::vector<std::string> vecSockets;
    std::ifstream in("/proc/net/tcp");
    std::string strLine;
    // Skips the header line.
    std::getline(in, strLine);
    while (std::getline(in, strLine))
    {
        std::istringstream fields(strLine);
        std::string strSlot, strLocal, strRemote, strState, strQueues, strTimer, strRetransmits, strUid, strTimeout,
            strInode;
        fields >> strSlot >> strLocal >> strRemote >> strState >> strQueues >> strTimer >> strRetransmits >> strUid >>
            strTimeout >> strInode;
        // The inode is stored in the form that /proc/<pid>/fd links take for sockets, so that the
        // entries below can be compared directly.
        if (strLocal == szLocal && strState == "0A")
            vecSockets.push_back("socket:[" + strInode + "]");
    }
    if (vecSockets.empty())
        return false;
    std::error_code ec;
    // If the fd folder cannot be read (the process is gone or the rights are missing), the loop
    // ends and the result is false.
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec))
    {
        std::error_code ecLink;
        const fs::path pathTarget = fs::read_symlink(it->path(), ecLink);
        if (!ecLink && std::find(vecSockets.begin(), vecSockets.end(), pathTarget.native()) != vecSockets.end())
            return true;
    }
    return false;
}

std::vector<std::string> PeerProcess::StandardStreams(pid_t pid)
{
    std::vector<std::string> vecTargets;
    for (const char* szFd : {"0", "1", "2"})
    {
        std::error_code ec;
        // A descriptor that is not open makes read_symlink fail and return an empty path, so the
        // result always holds three entries.
        vecTargets.push_back(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + szFd, ec).native());
    }
    return vecTargets;
}

void PeerProcess::OpenFolderChain(const fs::path& pathFolder)
{
    const fs::path pathRoot = TempDir::Root();
    // Walks upward through parent_path, changing each folder's mode (failures are ignored). It
    // stops after the test root, at a path that is its own parent, or when a relative path runs
    // out.
    for (fs::path path = pathFolder; !path.empty(); path = path.parent_path())
    {
        ::chmod(path.c_str(), 0755);
        if (path == pathRoot || path == path.parent_path())
            break;
    }
}
