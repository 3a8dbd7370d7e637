#pragma once
// Debian's squid as the authenticating proxy: basic authentication against a password file
// with a fixed realm, CONNECT allowed to the ports the test names, no cache. Started as root
// it drops to the user "proxy", so its folder is handed to that user.

#include "support/peers/PeerProcess.h"

#include <filesystem>
#include <string>
#include <vector>

class SquidPeer
{
public:
    static constexpr const char* REALM = "Quillmoor Test Proxy";
    static constexpr const char* USER = "tester";
    static constexpr const char* PASSWORD = "s3cret pass";

    SquidPeer(const std::filesystem::path& pathFolder, const std::vector<int>& vecConnectPorts);
    ~SquidPeer() { Stop(); }

    // False with the reason in Error() when squid cannot start.
    bool Start();
    void Stop();
    const std::string& Error() const { return m_strError; }
    int Port() const { return m_nPort; }
    // "http://127.0.0.1:PORT".
    std::string URL() const;
    // Access log lines: method, URL, status, user name ("-" when none).
    std::vector<std::string> AccessLog() const;

private:
    std::filesystem::path m_pathFolder;
    std::vector<int> m_vecConnectPorts;
    int m_nPort = 0;
    PeerProcess m_process;
    std::string m_strError;
};
