#pragma once
// Debian's nginx as the HTTPS chunk server: archives served by "/<product>/<chunk hash>" from a
// folder, one server block per test certificate (valid for 127.0.0.1, expired, another host
// name, another authority) plus a rate-limited one, each on its own free port, and an access
// log the tests read. Started with a configuration in the test's folder, stopped by pid.

#include "support/peers/PeerProcess.h"
#include "support/peers/TestCerts.h"

#include <filesystem>
#include <string>
#include <vector>

struct AccessLine
{
    std::string strMethod;
    std::string strPath;
    int nStatus = 0;
    long long nBytesSent = 0;
    std::string strUserAgent;
};

class NginxPeer
{
public:
    // The served folder and the test CA's file ("ca-cert.pem") are in pathFolder. The slow
    // server sends at most nSlowRate bytes per second.
    explicit NginxPeer(const std::filesystem::path& pathFolder, long nSlowRate = 64 * 1024);
    ~NginxPeer() { Stop(); }

    // False with the reason in Error() when nginx cannot start (missing, port taken).
    bool Start();
    void Stop();
    const std::string& Error() const { return m_strError; }

    // "https://127.0.0.1:PORT" of the block with that certificate.
    std::string URL(TestCerts::Kind eKind) const;
    std::string SlowURL() const;
    const std::filesystem::path& ServedDir() const { return m_pathServed; }
    std::filesystem::path CAFile() const { return m_pathFolder / "ca-cert.pem"; }
    std::vector<AccessLine> AccessLog() const;
    // nginx logs a request only after its response has gone out, so a client can be done with
    // it before its line is there: the log once it holds at least that many lines (or as it is
    // after the wait's bound).
    std::vector<AccessLine> AccessLogOf(std::size_t nAtLeast) const;
    pid_t Pid() const { return m_process.Pid(); }

private:
    std::filesystem::path m_pathFolder;
    std::filesystem::path m_pathServed;
    long m_nSlowRate;
    int m_anPorts[5] = {0, 0, 0, 0, 0}; // the four kinds, then the slow one
    PeerProcess m_process;
    std::string m_strError;
};
