/*
 * Runs nginx as an HTTPS file server for tests. Start writes the test certificates and an
 * nginx.conf into the test folder, then launches nginx through PeerProcess on five free loopback
 * ports. Four server blocks differ only in certificate; the fifth is rate-limited. All serve the
 * same folder. The access log uses a custom format that AccessLog parses back into AccessLine
 * records, and AccessLogOf polls it until enough lines appear.
 */
#include "support/peers/NginxPeer.h"

#include "support/WaitFor.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

NginxPeer::NginxPeer(const fs::path& pathFolder, long nSlowRate)
    : m_pathFolder(pathFolder), m_pathServed(pathFolder / "served"), m_nSlowRate(nSlowRate)
{
    fs::create_directories(m_pathServed);
}

bool NginxPeer::Start()
{
    const char* const szNginx = "/usr/sbin/nginx";
    if (!fs::exists(szNginx))
    {
        m_strError = "nginx chunk server: /usr/sbin/nginx is missing (package nginx-light)";
        return false;
    }
    // The certificate and key files must exist before nginx reads the configuration that names
    // them.
    TestCerts certs;
    certs.WriteAll(m_pathFolder);
    fs::create_directories(m_pathFolder / "tmp");
    const std::string strDir = m_pathFolder.string();
    // Five ports: indexes 0 to 3 are the server blocks of each certificate kind, and index 4 is
    // the slow block.
    std::vector<int> vecPorts(std::size(m_anPorts));
    const auto Configure = [&]
    {
        // Runs on every attempt of StartOnFreePorts, so m_anPorts and nginx.conf always match the
        // ports drawn last.
        std::copy(vecPorts.begin(), vecPorts.end(), m_anPorts);
        std::ostringstream conf;
        conf << "user root;\nworker_processes 1;\npid " << strDir << "/nginx.pid;\n"
             << "error_log " << strDir << "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
             << "  log_format qm '$request_method $request_uri $status $body_bytes_sent \"$http_user_agent\"';\n"
             << "  access_log " << strDir << "/access.log qm;\n"
             << "  client_body_temp_path " << strDir << "/tmp/body;\n  proxy_temp_path " << strDir << "/tmp/proxy;\n"
             << "  fastcgi_temp_path " << strDir << "/tmp/fastcgi;\n  uwsgi_temp_path " << strDir << "/tmp/uwsgi;\n"
             << "  scgi_temp_path " << strDir << "/tmp/scgi;\n"
             << "  sendfile on;\n  default_type application/octet-stream;\n";
        for (int nBlock = 0; nBlock < 5; ++nBlock)
        {
            // Block 4 uses the certificate of kind 0. Blocks 0 to 3 use kind nBlock, which is why
            // URL can index m_anPorts directly by the kind.
            const auto eKind = static_cast<TestCerts::Kind>(nBlock == 4 ? 0 : nBlock);
            conf << "  server {\n    listen 127.0.0.1:" << m_anPorts[nBlock] << " ssl;\n"
                 << "    ssl_certificate " << strDir << "/" << TestCerts::KindName(eKind) << ".crt;\n"
                 << "    ssl_certificate_key " << strDir << "/" << TestCerts::KindName(eKind) << ".key;\n"
                 << "    root " << m_pathServed.string() << ";\n";
            if (nBlock == 4)
                conf << "    limit_rate " << m_nSlowRate << ";\n";
            conf << "  }\n";
        }
        conf << "}\n";
        std::ofstream(m_pathFolder / "nginx.conf") << conf.str();
        // "daemon off;" keeps nginx in the foreground, so the spawned pid is the master that Stop
        // signals and HoldsListeningPort inspects.
        return std::vector<std::string> {szNginx, "-p", strDir, "-c", strDir + "/nginx.conf", "-g", "daemon off;"};
    };
    // The error log is passed as the log to search, because nginx reports a failed bind there;
    // that lets StartOnFreePorts spot "Address already in use" and retry.
    m_strError = m_process.StartOnFreePorts("nginx chunk server", vecPorts, Configure, m_pathFolder / "nginx.out",
                                            m_pathFolder / "error.log");
    return m_strError.empty();
}

void NginxPeer::Stop()
{
    m_process.Stop();
}

std::string NginxPeer::URL(TestCerts::Kind eKind) const
{
    return "https://127.0.0.1:" + std::to_string(m_anPorts[eKind]);
}

std::string NginxPeer::SlowURL() const
{
    return "https://127.0.0.1:" + std::to_string(m_anPorts[4]);
}

std::vector<AccessLine> NginxPeer::AccessLog() const
{
    std::vector<AccessLine> vecLines;
    std::ifstream in(m_pathFolder / "access.log");
    std::string strLine;
    while (std::getline(in, strLine))
    {
        std::istringstream fields(strLine);
        AccessLine line;
        // The fields follow the log_format qm order. The user agent is taken separately below,
        // because it may contain spaces.
        fields >> line.strMethod >> line.strPath >> line.nStatus >> line.nBytesSent;
        const auto nQuote = strLine.find('"');
        // Takes everything after the first quote except the last character. For `GET /p/h 200 10
        // "curl/8"` this gives curl/8. A missing log file yields no lines.
        if (nQuote != std::string::npos && strLine.size() > nQuote + 1)
            line.strUserAgent = strLine.substr(nQuote + 1, strLine.size() - nQuote - 2);
        vecLines.push_back(line);
    }
    return vecLines;
}

std::vector<AccessLine> NginxPeer::AccessLogOf(std::size_t nAtLeast) const
{
    std::vector<AccessLine> vecLines;
    // Re-reads the whole file on each poll and returns the last read, short or not, once WaitFor
    // gives up.
    WaitFor(
        [&]
        {
            vecLines = AccessLog();
            return vecLines.size() >= nAtLeast;
        });
    return vecLines;
}
