#pragma once
// A client of the librarian port for tests: one REQ socket that sends a text and waits a
// bounded time for the reply. A socket left without its reply is made anew, so the next
// question starts clean.

#include "krcommon/CKRString.h"
#include "quillmoor/librarian/CContentLibrarianGateway.h"

#include <zmq.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class LibrarianPortClient
{
public:
    LibrarianPortClient() { Connect(); }

    // The reply, or nothing when none came within the bound.
    std::optional<std::string> Ask(std::string_view strRequest,
                                   std::chrono::milliseconds bound = std::chrono::seconds(30))
    {
        return AskParts({std::string(strRequest)}, bound);
    }

    // The same for a request of several parts.
    std::optional<std::string> AskParts(const std::vector<std::string>& vecParts, std::chrono::milliseconds bound)
    {
        for (std::size_t i = 0; i < vecParts.size(); ++i)
        {
            const auto flags = i + 1 < vecParts.size() ? zmq::send_flags::sndmore : zmq::send_flags::none;
            static_cast<void>(m_spSocket->send(zmq::buffer(vecParts[i]), flags));
        }
        zmq::pollitem_t item {m_spSocket->handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, bound) == 0)
        {
            Connect();
            return std::nullopt;
        }
        zmq::message_t reply;
        if (!m_spSocket->recv(reply, zmq::recv_flags::none))
            return std::nullopt;
        return reply.to_string();
    }

private:
    void Connect()
    {
        m_spSocket = std::make_unique<zmq::socket_t>(m_objContext, zmq::socket_type::req);
        m_spSocket->set(zmq::sockopt::linger, 0);
        m_spSocket->connect(CKRString::FormatString(CContentLibrarianGateway::SZ_ADDRESS_FORMAT,
                                                    CContentLibrarianGateway::LIBRARIAN_PORT)
                                .ToStdString());
    }

    zmq::context_t m_objContext {1};
    std::unique_ptr<zmq::socket_t> m_spSocket;
};
