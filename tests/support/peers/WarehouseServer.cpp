#include "support/peers/WarehouseServer.h"

// Boost 1.74's asio needs std::exchange declared before it under g++ 12.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <fstream>
#include <list>
#include <sys/socket.h>

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
namespace fs = std::filesystem;

struct WarehouseServer::Impl
{
    // Fixed at construction; decides the URL scheme and whether each session is wrapped in TLS.
    bool bTls = false;
    std::string strCert;
    std::string strKey;
    net::io_context io;
    std::unique_ptr<net::ssl::context> spSsl;
    std::unique_ptr<tcp::acceptor> spAcceptor;
    std::thread threadAccept;
    // Read without the mutex by every loop and by Sleep, so Stop can end them promptly.
    std::atomic<bool> bStop {false};

    mutable std::mutex mutex; // guards everything below
    std::map<std::string, WarehouseRoute> mapRoutes;
    std::map<std::string, int> mapServed; // requests served per target
    // Empty disables file lookups for targets without a route.
    fs::path pathServed;
    std::vector<WarehouseRequestLine> vecRequests;
    std::list<std::thread> listSessions;
    // Raw descriptors of live sessions, so Stop can shut them down from its own thread and unblock
    // their reads and writes.
    std::vector<int> vecSocketFds;
    int nConnections = 0;

    void AcceptLoop();
    template <class Stream>
    void Serve(Stream& stream);
    template <class Stream>
    bool WriteBody(Stream& stream, const std::string& strBody, const WarehouseRoute& route);
    void Sleep(int nMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
        // Sleeps in 5 ms slices, so even a long stall ends within about 5 ms of Stop.
        while (!bStop && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

WarehouseServer::WarehouseServer() : m_spImpl(std::make_unique<Impl>()) {}

WarehouseServer::WarehouseServer(const std::string& strCertPem, const std::string& strKeyPem)
    : m_spImpl(std::make_unique<Impl>())
{
    m_spImpl->bTls = true;
    m_spImpl->strCert = strCertPem;
    m_spImpl->strKey = strKeyPem;
}

WarehouseServer::~WarehouseServer()
{
    Stop();
}

bool WarehouseServer::Start()
{
    Impl& impl = *m_spImpl;
    try
    {
        if (impl.bTls)
        {
            // Loading inside the try means a certificate or key the context rejects makes Start
            // return false with the reason in Error().
            impl.spSsl = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
            impl.spSsl->use_certificate_chain(net::buffer(impl.strCert));
            impl.spSsl->use_private_key(net::buffer(impl.strKey), net::ssl::context::pem);
        }
        impl.spAcceptor = std::make_unique<tcp::acceptor>(impl.io);
        // Port 0 lets the system choose a free port; the port read back afterwards is what URL and
        // Stop use.
        const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
        impl.spAcceptor->open(endpoint.protocol());
        impl.spAcceptor->bind(endpoint);
        impl.spAcceptor->listen();
        m_nPort = impl.spAcceptor->local_endpoint().port();
    }
    catch (const std::exception& e)
    {
        m_strError = std::string("warehouse test server: cannot listen: ") + e.what();
        return false;
    }
    impl.threadAccept = std::thread([&impl] { impl.AcceptLoop(); });
    return true;
}

void WarehouseServer::Impl::AcceptLoop()
{
    while (!bStop)
    {
        tcp::socket socket(io);
        boost::system::error_code ec;
        // Blocks until a client arrives; Stop's wake connection makes it return, and the bStop
        // check drops that connection uncounted.
        spAcceptor->accept(socket, ec);
        if (ec || bStop)
            break;
        // Registering under the mutex makes Stop's snapshot of descriptors and sessions include
        // this connection.
        std::lock_guard<std::mutex> lock(mutex);
        ++nConnections;
        const int nFd = socket.native_handle();
        vecSocketFds.push_back(nFd);
        // The socket moves into the session's lambda, so the session owns it and it closes when
        // the session ends, after Forget.
        listSessions.emplace_back([this, nFd, s = std::move(socket)]() mutable {
            // The descriptor is forgotten before the socket closes, so Stop never shuts down a
            // descriptor number that something else has taken over.
            const auto Forget = [this, nFd] {
                std::lock_guard<std::mutex> lockFds(mutex);
                std::erase(vecSocketFds, nFd);
            };
            if (bTls)
            {
                net::ssl::stream<tcp::socket> stream(std::move(s), *spSsl);
                try
                {
                    stream.handshake(net::ssl::stream_base::server);
                    Serve(stream);
                }
                catch (const std::exception&)
                {
                    // A client that goes away, or refuses the certificate, ends its session.
                }
                Forget();
            }
            else
            {
                try
                {
                    Serve(s);
                }
                catch (const std::exception&)
                {
                }
                Forget();
            }
        });
    }
}

template <class Stream>
void WarehouseServer::Impl::Serve(Stream& stream)
{
    boost::beast::flat_buffer buffer;
    while (!bStop)
    {
        http::request<http::string_body> request;
        boost::system::error_code ec;
        http::read(stream, buffer, request, ec);
        if (ec)
            return;
        // Routes match the exact target string, query included.
        const std::string strTarget(request.target());
        WarehouseRoute route;
        bool bFound = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            vecRequests.push_back({std::string(request.method_string()), strTarget, request.body(),
                                   std::string(request[http::field::user_agent])});
            // The count before this request, starting at 0. With nFailTimes 2 and nFaultyTimes 1,
            // requests 0 and 1 fail, request 2 carries the faults and requests from 3 on are
            // whole.
            const int nServed = mapServed[strTarget]++;
            auto it = mapRoutes.find(strTarget);
            if (it != mapRoutes.end())
            {
                route = it->second;
                bFound = true;
                if (nServed < route.nFailTimes)
                {
                    route.nStatus = route.nFailStatus;
                    route.strBody = "planned failure\n";
                    // A planned failure is sent whole, without the route's cut, stall or blanks.
                    route.nCutAfter = -1;
                    route.nStallMs = 0;
                    route.nTrailingBlanks = 0;
                }
                else if (route.nFaultyTimes > 0 && nServed >= route.nFailTimes + route.nFaultyTimes)
                {
                    route.nCutAfter = -1;
                    route.nStallMs = 0;
                    route.nTrailingBlanks = 0;
                }
                if (route.bAnnounceCut && route.nCutAfter >= 0)
                {
                    // Announcing the cut: a 1000-byte body with nCutAfter 400 is announced and
                    // sent as 400 bytes, and the connection may stay open.
                    route.strBody.resize(std::min<std::size_t>(route.nCutAfter, route.strBody.size()));
                    route.nCutAfter = -1;
                }
            }
            else if (!pathServed.empty() && strTarget.find("..") == std::string::npos)
            {
                // substr(1) drops the leading slash so the target joins below the folder.
                std::ifstream in(pathServed / strTarget.substr(1), std::ios::binary);
                if (in)
                {
                    route.strBody.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                    bFound = true;
                }
            }
        }
        if (!bFound)
        {
            route.nStatus = 404;
            route.strBody = "not found\n";
        }
        // Only the header is serialized here; body bytes go out raw through WriteBody so they can
        // be cut, stalled or paced.
        http::response<http::empty_body> response(static_cast<http::status>(route.nStatus), request.version());
        response.set(http::field::server, "quillmoor-test-warehouse");
        response.set(http::field::content_type, "application/octet-stream");
        if (!route.strLocation.empty())
            response.set(http::field::location, route.strLocation);
        // The announced length counts the whole body plus blanks even when the body is cut, so a
        // cut leaves the client short.
        response.content_length(route.strBody.size() + static_cast<std::size_t>(route.nTrailingBlanks));
        // A cut connection is never kept alive; leaving Serve closes it.
        response.keep_alive(route.nCutAfter < 0 && request.keep_alive());
        http::response_serializer<http::empty_body> serializer(response);
        http::write_header(stream, serializer, ec);
        if (ec || !WriteBody(stream, route.strBody, route) || !response.keep_alive())
            return;
    }
}

template <class Stream>
bool WarehouseServer::Impl::WriteBody(Stream& stream, const std::string& strBody, const WarehouseRoute& route)
{
    const std::size_t nEnd = route.nCutAfter >= 0 ? std::min<std::size_t>(route.nCutAfter, strBody.size())
                                                  : strBody.size();
    std::size_t nSent = 0;
    bool bStalled = false;
    // Pieces of a twentieth of the rate with 50 ms between them give about nRate bytes per second:
    // nRate 10000 sends 500-byte pieces, 20 per second.
    const std::size_t nPiece = route.nRate > 0 ? static_cast<std::size_t>(std::max<long long>(route.nRate / 20, 1))
                                               : 256 * 1024;
    while (nSent < nEnd && !bStop)
    {
        if (route.nStallMs > 0 && !bStalled && nSent >= static_cast<std::size_t>(route.nStallAfter))
        {
            bStalled = true;
            Sleep(route.nStallMs);
            continue;
        }
        std::size_t nCount = std::min(nPiece, nEnd - nSent);
        if (route.nStallMs > 0 && !bStalled)
            nCount = std::min(nCount, static_cast<std::size_t>(route.nStallAfter) - nSent);
        boost::system::error_code ec;
        net::write(stream, net::buffer(strBody.data() + nSent, nCount), ec);
        if (ec)
            return false;
        nSent += nCount;
        if (route.nRate > 0)
            Sleep(50);
    }
    // A stall point at or past the end of the body stalls after the whole body.
    if (route.nStallMs > 0 && !bStalled)
        Sleep(route.nStallMs);
    if (nEnd != strBody.size())
        return false;
    // Blanks go out in reused 256 KiB pieces, so a huge count needs no buffer of that size.
    const std::string strBlanks(256 * 1024, ' ');
    for (long long nLeft = route.nTrailingBlanks; nLeft > 0 && !bStop;)
    {
        const std::size_t nCount = std::min<std::size_t>(strBlanks.size(), static_cast<std::size_t>(nLeft));
        boost::system::error_code ec;
        net::write(stream, net::buffer(strBlanks.data(), nCount), ec);
        if (ec)
            return false;
        nLeft -= static_cast<long long>(nCount);
    }
    return true;
}

void WarehouseServer::Stop()
{
    Impl& impl = *m_spImpl;
    // Not joinable means never started or already stopped, so the destructor may call Stop again.
    if (!impl.threadAccept.joinable())
        return;
    impl.bStop = true;
    {
        // Wakes the blocking accept.
        boost::system::error_code ec;
        tcp::socket wake(impl.io);
        // Any connect error is ignored; the connection only exists to wake the accept.
        wake.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(m_nPort)), ec);
    }
    // Joining the accepting thread first means no session can be added after the snapshot below.
    impl.threadAccept.join();
    std::list<std::thread> listSessions;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        for (int nFd : impl.vecSocketFds)
            ::shutdown(nFd, SHUT_RDWR);
        // Sessions are joined outside the lock because each one's Forget takes the mutex before it
        // ends.
        listSessions.swap(impl.listSessions);
    }
    for (std::thread& thread : listSessions)
        thread.join();
}

std::string WarehouseServer::URL() const
{
    return std::string(m_spImpl->bTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_nPort);
}

void WarehouseServer::SetRoute(const std::string& strTarget, const WarehouseRoute& route)
{
    std::lock_guard<std::mutex> lock(m_spImpl->mutex);
    m_spImpl->mapRoutes[strTarget] = route;
    // Resetting the count restarts the failure and fault schedule for this target.
    m_spImpl->mapServed[strTarget] = 0;
}

void WarehouseServer::SetServedDir(const fs::path& pathDir)
{
    std::lock_guard<std::mutex> lock(m_spImpl->mutex);
    m_spImpl->pathServed = pathDir;
}

std::vector<WarehouseRequestLine> WarehouseServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_spImpl->mutex);
    return m_spImpl->vecRequests;
}

int WarehouseServer::CountRequests(const std::string& strTarget) const
{
    std::lock_guard<std::mutex> lock(m_spImpl->mutex);
    int nCount = 0;
    for (const auto& line : m_spImpl->vecRequests)
        nCount += line.strTarget == strTarget ? 1 : 0;
    return nCount;
}

int WarehouseServer::Connections() const
{
    std::lock_guard<std::mutex> lock(m_spImpl->mutex);
    // Stop's wake connection is not counted, since AcceptLoop breaks on bStop before counting.
    return m_spImpl->nConnections;
}
