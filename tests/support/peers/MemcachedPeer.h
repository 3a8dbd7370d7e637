#pragma once
// Debian's memcached for the pocket server: TCP only, on a free port of 127.0.0.1, its output
// in the test's folder, stopped by pid. Started as root it drops to the user "memcache".
// Get reads a value back with the text protocol over a plain socket.

#include "support/peers/PeerProcess.h"

#include <filesystem>
#include <optional>
#include <string>

class MemcachedPeer
{
public:
    explicit MemcachedPeer(const std::filesystem::path& pathFolder);
    ~MemcachedPeer() { Stop(); }

    // False with the reason in Error() when memcached cannot start. Start again after Stop
    // reuses the port.
    bool Start();
    void Stop();
    const std::string& Error() const { return m_strError; }
    int Port() const { return m_nPort; }
    // "127.0.0.1:PORT".
    std::string Address() const;
    // The running memcached's process, 0 or below when none runs.
    pid_t Pid() const { return m_process.Pid(); }
    // The value stored under the key, or nothing when there is none or memcached cannot be asked.
    std::optional<std::string> Get(const std::string& strKey) const;

private:
    std::filesystem::path m_pathFolder;
    int m_nPort = 0;
    PeerProcess m_process;
    std::string m_strError;
};
