#pragma once
// A librarian stand-in on a test thread: a REP socket on a loopback port (a free one unless the
// test names one) that answers each request with what the responder makes of it, and records
// every request text in order.

#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/protocol/CLibrarianRequest.h"
#include "quillmoor/protocol/CLibrarianResponse.h"

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StandInLibrarian
{
public:
    // Gets the request's "type" and its text; returns the reply text. Runs on the stand-in's thread.
    using Responder = std::function<std::string(const std::string& strType, const std::string& strRequest)>;

    // A port of 0 binds a free one.
    explicit StandInLibrarian(Responder fnResponder, int nPort = 0) : m_fnResponder(std::move(fnResponder))
    {
        m_socket.set(zmq::sockopt::linger, 0);
        m_socket.bind("tcp://127.0.0.1:" + (nPort == 0 ? std::string("*") : std::to_string(nPort)));
        const std::string strEndpoint = m_socket.get(zmq::sockopt::last_endpoint);
        m_nPort = std::stoi(strEndpoint.substr(strEndpoint.rfind(':') + 1));
        m_thread = std::thread([this] { Run(); });
    }
    ~StandInLibrarian()
    {
        m_bStop = true;
        m_thread.join();
    }
    StandInLibrarian(const StandInLibrarian&) = delete;
    StandInLibrarian& operator=(const StandInLibrarian&) = delete;

    int Port() const { return m_nPort; }
    std::vector<std::string> Requests() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecRequests;
    }
    std::vector<std::string> RequestTypes() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecTypes;
    }

    // A reply as the librarian writes it.
    static std::string ReplyText(const CLibrarianResponse& rResponse)
    {
        CJSONObject objReply;
        static_cast<void>(rResponse.ToJSON(objReply));
        std::string strText;
        CJSONWriter::Write(objReply, strText);
        return strText;
    }

    // A request as the librarian client writes it; empty when it cannot be written.
    static std::string RequestText(const CLibrarianRequest& rRequest)
    {
        CJSONObject objRequest;
        if (!rRequest.ToJSON(objRequest))
            return std::string();
        std::string strText;
        CJSONWriter::Write(objRequest, strText);
        return strText;
    }

private:
    void Run()
    {
        while (!m_bStop)
        {
            zmq::pollitem_t item {m_socket.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, std::chrono::milliseconds(10)) == 0)
                continue;
            zmq::message_t message;
            if (!m_socket.recv(message, zmq::recv_flags::none))
                continue;
            const std::string strRequest = message.to_string();
            std::string strType;
            try
            {
                CJSONObject objRequest;
                CJSONReader::Read(strRequest, objRequest);
                const CJSONValue* pType = objRequest.Find("type");
                strType = pType != nullptr ? pType->AsString() : std::string();
            }
            catch (...)
            {
            }
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_vecRequests.push_back(strRequest);
                m_vecTypes.push_back(strType);
            }
            const std::string strReply = m_fnResponder(strType, strRequest);
            static_cast<void>(m_socket.send(zmq::buffer(strReply), zmq::send_flags::none));
        }
    }

    Responder m_fnResponder;
    zmq::context_t m_context {1};
    zmq::socket_t m_socket {m_context, zmq::socket_type::rep};
    int m_nPort = 0;
    std::atomic<bool> m_bStop {false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_vecRequests;
    std::vector<std::string> m_vecTypes;
    std::thread m_thread;
};
