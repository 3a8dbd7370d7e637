#include "support/peers/MemcachedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace fs = std::filesystem;

MemcachedPeer::MemcachedPeer(const fs::path& pathFolder) : m_pathFolder(pathFolder)
{
    fs::create_directories(m_pathFolder);
}

bool MemcachedPeer::Start()
{
    const char* const szMemcached = "/usr/bin/memcached";
    if (!fs::exists(szMemcached))
    {
        m_strError = "memcached: /usr/bin/memcached is missing (package memcached)";
        return false;
    }
    std::vector<std::string> vecUser;
    // When the effective user is root, memcached is given "-u memcache" so it runs as that user,
    // and Start fails early if that account is missing.
    if (::geteuid() == 0)
    {
        if (::getpwnam("memcache") == nullptr)
        {
            m_strError = "memcached: the user memcache to drop to does not exist";
            return false;
        }
        vecUser = {"-u", "memcache"};
    }
    // Builds the command line for a given port. "-U 0" turns UDP off. The lambda captures vecUser
    // by reference, so it is only used within this call.
    const auto Command = [&](int nPort)
    {
        std::vector<std::string> vecArgs {szMemcached, "-l", "127.0.0.1", "-p", std::to_string(nPort), "-U", "0"};
        vecArgs.insert(vecArgs.end(), vecUser.begin(), vecUser.end());
        return vecArgs;
    };
    // A nonzero port means an earlier Start chose it. There is no retry here, so if another
    // program has taken the port meanwhile, Start fails with memcached's output as the reason.
    if (m_nPort != 0)
    {
        // Again on its port, as a server that comes back.
        m_strError = m_process.StartListening("memcached", Command(m_nPort), m_pathFolder / "memcached.out", {m_nPort},
                                              m_pathFolder / "memcached.out");
        return m_strError.empty();
    }
    std::vector<int> vecPorts(1);
    // The lambda runs once per attempt, after the ports are drawn, so m_nPort always holds the
    // port of the latest attempt, even when all of them fail.
    m_strError = m_process.StartOnFreePorts(
        "memcached", vecPorts,
        [&]
        {
            m_nPort = vecPorts[0];
            return Command(m_nPort);
        },
        m_pathFolder / "memcached.out", m_pathFolder / "memcached.out");
    return m_strError.empty();
}

void MemcachedPeer::Stop()
{
    m_process.Stop();
}

std::string MemcachedPeer::Address() const
{
    return "127.0.0.1:" + std::to_string(m_nPort);
}

std::optional<std::string> MemcachedPeer::Get(const std::string& strKey) const
{
    const int nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
        return std::nullopt;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_nPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string strReply;
    // A failed socket, connect or send leaves strReply empty, which ends as nullopt below.
    if (::connect(nFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
    {
        const std::string strCommand = "get " + strKey + "\r\n";
        if (::send(nFd, strCommand.data(), strCommand.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(strCommand.size()))
        {
            // Until the reply's last line: "END" CR LF.
            char aBuffer[4096];
            // Reads until the reply ends with "END\r\n" or the peer closes or errors. A miss
            // answers with "END\r\n" alone, which has no VALUE line.
            while (strReply.size() < 5 || strReply.compare(strReply.size() - 5, 5, "END\r\n") != 0)
            {
                const ssize_t nRead = ::recv(nFd, aBuffer, sizeof(aBuffer), 0);
                if (nRead <= 0)
                    break;
                strReply.append(aBuffer, static_cast<std::size_t>(nRead));
            }
        }
    }
    ::close(nFd);
    // "VALUE <key> <flags> <bytes>" CR LF, the data, CR LF, "END" CR LF.
    if (strReply.rfind("VALUE ", 0) != 0)
        return std::nullopt;
    // Example: "VALUE k 0 5\r\nhello\r\nEND\r\n" gives nLineEnd 11 and a last space at 9, so the
    // length is "5" from index 10. The data is then 5 bytes from index 13, "hello".
    const std::size_t nLineEnd = strReply.find("\r\n");
    const std::size_t nLengthStart = strReply.rfind(' ', nLineEnd) + 1;
    const std::size_t nLength = std::stoul(strReply.substr(nLengthStart, nLineEnd - nLengthStart));
    return strReply.substr(nLineEnd + 2, nLength);
}
