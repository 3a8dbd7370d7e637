#pragma once
// The content warehouse for tests: an HTTP server on Boost.Beast that answers the paths a
// test sets, with fault knobs per path (an error status for the first N requests, a body cut
// after N bytes with the connection closed, a stall, a slow rate). With a certificate it
// serves HTTPS instead, for the chunk-server faults a static server cannot make. Every request
// is logged: method, target, body, user agent.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct WarehouseRoute
{
    int nStatus = 200;
    std::string strBody;
    // The first nFailTimes requests get nFailStatus with a short text body.
    int nFailTimes = 0;
    int nFailStatus = 500;
    // >= 0: the announced length stays the whole body, but only this many bytes are sent
    // before the connection is closed.
    long long nCutAfter = -1;
    // Milliseconds of silence after the first nStallAfter body bytes (0: none).
    int nStallMs = 0;
    long long nStallAfter = 0;
    // Bytes per second, 0 for no limit.
    long long nRate = 0;
    // > 0: the cut, the stall and the blanks spoil only the first nFaultyTimes answers after
    // the failures, and later ones are whole; 0: every answer.
    int nFaultyTimes = 0;
    // With nCutAfter: the cut body is announced with its own length, so the transfer ends
    // cleanly and only the document inside it is short.
    bool bAnnounceCut = false;
    // Blanks sent after the body, counted in the announced length and made as they are sent,
    // so a document can pass a size bound without the test holding it.
    long long nTrailingBlanks = 0;
    // Sent as the Location header when not empty (with a 3xx status, a redirect).
    std::string strLocation {};
};

struct WarehouseRequestLine
{
    std::string strMethod;
    std::string strTarget;
    std::string strBody;
    std::string strUserAgent;
};

class WarehouseServer
{
public:
    WarehouseServer();
    // HTTPS with this certificate and key (PEM).
    WarehouseServer(const std::string& strCertPem, const std::string& strKeyPem);
    ~WarehouseServer();
    WarehouseServer(const WarehouseServer&) = delete;
    WarehouseServer& operator=(const WarehouseServer&) = delete;

    // False with the reason in Error() when the server cannot listen.
    bool Start();
    void Stop();
    const std::string& Error() const { return m_strError; }

    // "http://127.0.0.1:PORT" (or https).
    std::string URL() const;
    int Port() const { return m_nPort; }

    void SetRoute(const std::string& strTarget, const WarehouseRoute& route);
    // Paths without a route are looked up as files below this folder.
    void SetServedDir(const std::filesystem::path& pathDir);
    std::vector<WarehouseRequestLine> Requests() const;
    // The number of requests whose target was this.
    int CountRequests(const std::string& strTarget) const;
    // The connections accepted so far, whether or not a request came over them.
    int Connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_spImpl;
    int m_nPort = 0;
    std::string m_strError;
};
