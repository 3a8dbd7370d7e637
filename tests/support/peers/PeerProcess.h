#pragma once
// A server program a test starts and stops by its process id, and the small helpers every
// peer needs: a free port on 127.0.0.1 and a wait until a port accepts connections.

#include <filesystem>
#include <functional>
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

    // Starts the program with the arguments (no shell); its output goes to the log file, and it
    // inherits no other descriptor. The environment is this process's, with each "NAME=VALUE"
    // of vecEnv set over it.
    bool Start(const std::vector<std::string>& vecArgs, const std::filesystem::path& pathLog,
               const std::vector<std::string>& vecEnv = {});
    // For every later Start: the program starts with standard input, output and error closed, as
    // a host that closed its own leaves them; no log file is made.
    void CloseStandardStreams() { m_bStreamsClosed = true; }
    // For every later Start: output and error go into this descriptor (a pipe's write end, say,
    // which the caller keeps) instead of the log file.
    void SendOutputTo(int nFd) { m_nOutputFd = nFd; }
    // Starts the program and waits until it holds a listening socket on every port: a port that
    // accepts connections may be another program's, which took it after it was chosen. On failure
    // the process is stopped and the reason, naming the peer and quoting its logs, is returned;
    // empty on success.
    std::string StartListening(const std::string& strPeer, const std::vector<std::string>& vecArgs,
                               const std::filesystem::path& pathOutput, const std::vector<int>& vecPorts,
                               const std::filesystem::path& pathErrorLog);
    // StartListening on rvecPorts.size() ports chosen by FreePort. fnConfigure writes the peer's
    // configuration for the ports in rvecPorts and gives its command line. Until the peer binds a
    // chosen port another program can take it (tests run side by side); the peer then fails to
    // bind, and it is started again on new ports.
    std::string StartOnFreePorts(const std::string& strPeer, std::vector<int>& rvecPorts,
                                 const std::function<std::vector<std::string>()>& fnConfigure,
                                 const std::filesystem::path& pathOutput, const std::filesystem::path& pathErrorLog);
    // SIGTERM, a generous wait, then SIGKILL; always reaps the child.
    void Stop();
    bool IsRunning();
    // Waits up to the bound for the program to end by itself and gives its exit code (0 to 255),
    // or -1 when it still runs or did not end by exiting (a signal).
    int WaitForExit(int nSeconds);
    pid_t Pid() const { return m_pid; }

    // A port on 127.0.0.1 that nothing listens on right now.
    static int FreePort();
    // For the tests of the peers: the next FreePort calls give these ports first.
    static void ChooseNextPortsForTesting(const std::vector<int>& vecPorts);
    // True when the process holds a TCP socket listening on 127.0.0.1:nPort.
    static bool HoldsListeningPort(pid_t pid, int nPort);
    // What the process's descriptors 0, 1 and 2 lead to ("/dev/null", "pipe:[...]"), an empty
    // text for one that is not open.
    static std::vector<std::string> StandardStreams(pid_t pid);
    // Makes every folder from the test root down to the path traversable by other users, for
    // servers that drop root rights.
    static void OpenFolderChain(const std::filesystem::path& pathFolder);

private:
    pid_t m_pid = -1;
    bool m_bStreamsClosed = false;
    int m_nOutputFd = -1;
};
