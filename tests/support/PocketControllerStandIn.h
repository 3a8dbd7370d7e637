#pragma once
// The controlling peer of a pocket server, for tests: binds a PAIR socket on a free loopback
// port, sends command texts and collects the dispatch messages it receives, with time-outs.
// Used from one test thread.

#include <zmq.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class PocketControllerStandIn
{
public:
    // With bReadsLittle, the socket holds one received message and a small network buffer, so
    // a controller that stops reading soon leaves the pocket server's queue full.
    explicit PocketControllerStandIn(bool bReadsLittle = false) : m_bReadsLittle(bReadsLittle)
    {
        SetOptions();
        m_socket.bind("tcp://127.0.0.1:*");
        const std::string strEndpoint = m_socket.get(zmq::sockopt::last_endpoint);
        m_nPort = std::stoi(strEndpoint.substr(strEndpoint.rfind(':') + 1));
    }
    PocketControllerStandIn(const PocketControllerStandIn&) = delete;
    PocketControllerStandIn& operator=(const PocketControllerStandIn&) = delete;

    int Port() const { return m_nPort; }

    // A controller that ends: its socket closes, with whatever it had not read. The library closes
    // the listening socket on a thread of its own, after the call: until then a pocket server could
    // still connect, and be dropped at once. Returns once the port has no listener (false when it
    // still has one after the bound).
    bool Close(std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        m_socket.close();
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (IsListenedOn(m_nPort))
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The controller started again: a new socket bound on the same port (tried until the closed
    // one has let the port go, within the bound). False when it could not be bound.
    bool BindAgain(std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        m_socket = zmq::socket_t(m_context, zmq::socket_type::pair);
        SetOptions();
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;)
        {
            try
            {
                m_socket.bind("tcp://127.0.0.1:" + std::to_string(m_nPort));
                return true;
            }
            catch (const zmq::error_t& e)
            {
                if (e.num() != EADDRINUSE || std::chrono::steady_clock::now() >= deadline)
                    return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Two texts that reach the pocket server together, as the parts of one message (which the
    // messaging library delivers whole), so its next pass reads both; the server reads each part
    // as a command of its own.
    bool SendTogether(const std::string& strFirst, const std::string& strSecond)
    {
        return m_socket.send(zmq::buffer(strFirst), zmq::send_flags::sndmore).has_value() &&
               m_socket.send(zmq::buffer(strSecond), zmq::send_flags::none).has_value();
    }

    // False when no pocket server took it within the bound.
    bool Send(const std::string& strText)
    {
        return m_socket.send(zmq::buffer(strText), zmq::send_flags::none).has_value();
    }

    // Sends once a pocket server is linked, reading (and keeping) what arrives meanwhile: the
    // socket lets a dropped link go, and takes the server's new one, only once it has read to
    // the old link's end. False when no pocket server took it within the bound.
    bool SendWhenLinked(const std::string& strText, std::chrono::milliseconds bound = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline)
        {
            zmq::pollitem_t item {m_socket.handle(), 0, ZMQ_POLLIN | ZMQ_POLLOUT, 0};
            if (zmq::poll(&item, 1, std::chrono::milliseconds(10)) <= 0)
                continue;
            zmq::message_t message;
            if ((item.revents & ZMQ_POLLIN) != 0 && m_socket.recv(message, zmq::recv_flags::dontwait))
                m_vecReceived.push_back(message.to_string());
            if ((item.revents & ZMQ_POLLOUT) != 0 && m_socket.send(zmq::buffer(strText), zmq::send_flags::dontwait))
                return true;
        }
        return false;
    }

    // The next message, or nothing when none came within the bound.
    std::optional<std::string> Receive(std::chrono::milliseconds bound = std::chrono::seconds(30))
    {
        zmq::pollitem_t item {m_socket.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, bound) <= 0)
            return std::nullopt;
        zmq::message_t message;
        if (!m_socket.recv(message, zmq::recv_flags::dontwait))
            return std::nullopt;
        m_vecReceived.push_back(message.to_string());
        return m_vecReceived.back();
    }

    // Waits until a message has arrived, without reading it; false when none did within the bound.
    bool WaitUntilSomethingArrives(std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        zmq::pollitem_t item {m_socket.handle(), 0, ZMQ_POLLIN, 0};
        return zmq::poll(&item, 1, bound) > 0;
    }

    // Receives until a new message holds the text (every message is kept); false when none
    // did within the bound.
    bool WaitForMessage(const std::string& strPart, std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline)
        {
            const auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            std::optional<std::string> optText = Receive(std::max(remaining, std::chrono::milliseconds(1)));
            if (optText && optText->find(strPart) != std::string::npos)
                return true;
        }
        return false;
    }

    // Every message received so far, in order.
    const std::vector<std::string>& Received() const { return m_vecReceived; }

private:
    // Whether a socket listens on the loopback port: binding there is refused only then, since
    // SO_REUSEADDR lets a bind share the port with connections that are left.
    static bool IsListenedOn(int nPort)
    {
        const int nSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (nSocket < 0)
            return true;
        const int nOn = 1;
        ::setsockopt(nSocket, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(nPort));
        const bool bListened = ::bind(nSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 &&
                               errno == EADDRINUSE;
        ::close(nSocket);
        return bListened;
    }

    void SetOptions()
    {
        if (m_bReadsLittle)
        {
            m_socket.set(zmq::sockopt::rcvhwm, 1);
            m_socket.set(zmq::sockopt::rcvbuf, 4096);
        }
        m_socket.set(zmq::sockopt::linger, 0);
        // A send waits for the pocket server to connect, within a bound.
        m_socket.set(zmq::sockopt::sndtimeo, 30000);
    }

    bool m_bReadsLittle = false;
    zmq::context_t m_context {1};
    zmq::socket_t m_socket {m_context, zmq::socket_type::pair};
    int m_nPort = 0;
    std::vector<std::string> m_vecReceived;
};
