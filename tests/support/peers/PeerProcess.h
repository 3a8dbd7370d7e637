#pragma once
// A server program a test starts and stops by its process id, and the small helpers every
// peer needs: a free port on 127.0.0.1 and a wait until a port accepts connections.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

class PeerProcess
{
public:
    PeerProcess() = default;
    ~PeerProcess() { Stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts the program with the arguments (no shell); its output goes to the log file. The
    // environment is this process's, with each "NAME=VALUE" of vecEnv set over it.
    bool Start(const std::vector<std::string>& vecArgs, const std::filesystem::path& pathLog,
               const std::vector<std::string>& vecEnv = {});
    // Starts the program and waits until it listens on every port. On failure the process is
    // stopped and the reason, naming the peer and quoting its log, is returned; empty on success.
    std::string StartListening(const std::string& strPeer, const std::vector<std::string>& vecArgs,
                               const std::filesystem::path& pathOutput, const std::vector<int>& vecPorts,
                               const std::filesystem::path& pathErrorLog);
    // SIGTERM, a generous wait, then SIGKILL; always reaps the child.
    void Stop();
    bool IsRunning();
    // Waits up to the bound for the program to end by itself and gives its exit code (0 to 255),
    // or -1 when it still runs or did not end by exiting (a signal).
    int WaitForExit(int nSeconds);
    pid_t Pid() const { return m_pid; }

    // A port on 127.0.0.1 that nothing listens on right now.
    static int FreePort();
    // Polls until a TCP connection to 127.0.0.1:nPort succeeds or the bound passes.
    static bool WaitForPort(int nPort, int nSeconds = 30);
    // Makes every folder from the test root down to the path traversable by other users, for
    // servers that drop root rights.
    static void OpenFolderChain(const std::filesystem::path& pathFolder);

private:
    pid_t m_pid = -1;
};
