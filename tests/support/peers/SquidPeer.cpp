/*
 * Runs a Squid forward proxy for tests. Start checks for the binaries and the proxy account, then
 * launches through PeerProcess.StartOnFreePorts. On each attempt it writes a basic-auth password
 * file and squid.conf for the drawn port, and hands the folder to the proxy user. Only
 * authenticated clients are let through, and CONNECT only to the ports given at construction.
 * AccessLog returns the raw lines of the custom access log.
 */
#include "support/peers/SquidPeer.h"

#include <crypt.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

SquidPeer::SquidPeer(const fs::path& pathFolder, const std::vector<int>& vecConnectPorts)
    : m_pathFolder(pathFolder), m_vecConnectPorts(vecConnectPorts)
{
    fs::create_directories(m_pathFolder);
}

bool SquidPeer::Start()
{
    const char* const szSquid = "/usr/sbin/squid";
    const char* const szAuth = "/usr/lib/squid/basic_ncsa_auth";
    if (!fs::exists(szSquid) || !fs::exists(szAuth))
    {
        m_strError = "squid proxy: /usr/sbin/squid or its basic_ncsa_auth helper is missing (package squid)";
        return false;
    }
    // The configuration has Squid switch to this user, and the test folder is given to it below.
    const passwd* pProxyUser = ::getpwnam("proxy");
    if (pProxyUser == nullptr)
    {
        m_strError = "squid proxy: the user proxy does not exist";
        return false;
    }
    const std::string strDir = m_pathFolder.string();
    crypt_data data {};
    // Hashed once, outside the lambda, because the hash does not depend on the port. szHash points
    // into data, which lives until Start returns.
    const char* szHash = ::crypt_r(PASSWORD, "$1$qmtest$", &data);
    std::vector<int> vecPorts(1);
    const auto Configure = [&]
    {
        m_nPort = vecPorts[0];
        // A failed crypt_r leaves an empty hash field rather than a null pointer in the stream.
        std::ofstream(m_pathFolder / "passwd") << USER << ':' << (szHash ? szHash : "") << '\n';

        std::ostringstream conf;
        // Caching, ICP and HTCP are turned off, and shutdown_lifetime 0 lets the SIGTERM of Stop
        // end Squid without its usual grace period. The qm format logs method, URL, status and
        // user name.
        conf << "http_port 127.0.0.1:" << m_nPort << "\n"
             << "pid_filename " << strDir << "/squid.pid\n"
             << "cache_log " << strDir << "/cache.log\n"
             << "logformat qm %rm %ru %>Hs %un\n"
             << "access_log stdio:" << strDir << "/access.log qm\n"
             << "coredump_dir " << strDir << "\n"
             << "cache deny all\ncache_mem 8 MB\nicp_port 0\nhtcp_port 0\nnetdb_filename none\n"
             << "shutdown_lifetime 0 seconds\ncache_effective_user proxy\n"
             << "auth_param basic program " << szAuth << " " << strDir << "/passwd\n"
             << "auth_param basic children 2\n"
             << "auth_param basic realm " << REALM << "\n"
             << "acl CONNECT method CONNECT\n"
             << "acl test_ports port";
        // CONNECT to any port missing from this list is denied before authentication is checked.
        for (int nPort : m_vecConnectPorts)
            conf << ' ' << nPort;
        conf << "\nacl authed proxy_auth REQUIRED\n"
             << "http_access deny CONNECT !test_ports\n"
             << "http_access allow authed\n"
             << "http_access deny all\n";
        std::ofstream(m_pathFolder / "squid.conf") << conf.str();

        // Squid reads and writes here after it has become the user proxy.
        PeerProcess::OpenFolderChain(m_pathFolder);
        // Runs after every file of this attempt is written, so the new passwd and squid.conf
        // belong to proxy too. chown errors are ignored.
        for (const auto& entry : fs::recursive_directory_iterator(m_pathFolder))
            [[maybe_unused]] int nIgnored = ::chown(entry.path().c_str(), pProxyUser->pw_uid, pProxyUser->pw_gid);
        [[maybe_unused]] int nIgnored = ::chown(m_pathFolder.c_str(), pProxyUser->pw_uid, pProxyUser->pw_gid);

        // A service name of its own: squids running at once would otherwise share their memory segments.
        const std::string strService = "qmtest" + std::to_string(m_nPort);
        // "-N" keeps Squid in the foreground, so the spawned pid is the one Stop signals.
        return std::vector<std::string> {szSquid, "-N", "-n", strService, "-f", strDir + "/squid.conf"};
    };
    // Squid tells in its cache log why it ended, on its output only what went wrong before.
    m_strError = m_process.StartOnFreePorts("squid proxy", vecPorts, Configure, m_pathFolder / "squid.out",
                                            m_pathFolder / "cache.log");
    return m_strError.empty();
}

void SquidPeer::Stop()
{
    m_process.Stop();
}

std::string SquidPeer::URL() const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

std::vector<std::string> SquidPeer::AccessLog() const
{
    std::vector<std::string> vecLines;
    std::ifstream in(m_pathFolder / "access.log");
    std::string strLine;
    // Lines as Squid wrote them, in the qm format; no lines if the log does not exist yet.
    while (std::getline(in, strLine))
        vecLines.push_back(strLine);
    return vecLines;
}
