#pragma once
// A scripted stand-in for memcached on a free loopback port, on a thread of its own: reads
// each "set" (command line, data, CR LF), records the bytes, and answers from the script in
// order (the last answer stays): a reply text, or closing the connection instead.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeMemcached
{
public:
    struct Answer
    {
        std::string strReply;      // sent as it is
        bool bClose = false;       // close the connection after the reply (an empty reply: instead of one)
    };

    FakeMemcached()
    {
        m_nListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_nListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_nListenFd, 8);
        socklen_t nLength = sizeof(address);
        ::getsockname(m_nListenFd, reinterpret_cast<sockaddr*>(&address), &nLength);
        m_nPort = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~FakeMemcached()
    {
        m_bStop = true;
        m_thread.join();
        for (int nFd : m_vecOpen)
            ::close(nFd);
        ::close(m_nListenFd);
    }
    FakeMemcached(const FakeMemcached&) = delete;
    FakeMemcached& operator=(const FakeMemcached&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
    void Script(std::vector<Answer> vecAnswers)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dequeAnswers.assign(vecAnswers.begin(), vecAnswers.end());
    }
    // Every byte received, over all connections.
    std::string Received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_strReceived;
    }
    int Connections() const { return m_nConnections; }
    int Sets() const { return m_nSets; }

private:
    void Run()
    {
        std::vector<std::string> vecPending;
        while (!m_bStop)
        {
            std::vector<pollfd> vecPoll {{m_nListenFd, POLLIN, 0}};
            for (int nFd : m_vecOpen)
                vecPoll.push_back({nFd, POLLIN, 0});
            if (::poll(vecPoll.data(), vecPoll.size(), 10) <= 0)
                continue;
            if (vecPoll[0].revents & POLLIN)
            {
                m_vecOpen.push_back(::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC));
                vecPending.emplace_back();
                ++m_nConnections;
            }
            for (std::size_t i = 1; i < vecPoll.size(); ++i)
            {
                if (vecPoll[i].revents == 0)
                    continue;
                char aBuffer[4096];
                const ssize_t nRead = ::recv(vecPoll[i].fd, aBuffer, sizeof(aBuffer), 0);
                if (nRead <= 0)
                {
                    Close(i - 1, vecPending);
                    break;
                }
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_strReceived.append(aBuffer, static_cast<std::size_t>(nRead));
                }
                vecPending[i - 1].append(aBuffer, static_cast<std::size_t>(nRead));
                if (!HasWholeSet(vecPending[i - 1]))
                    continue;
                vecPending[i - 1].clear();
                ++m_nSets;
                Answer objAnswer = NextAnswer();
                if (!objAnswer.strReply.empty())
                    ::send(vecPoll[i].fd, objAnswer.strReply.data(), objAnswer.strReply.size(), MSG_NOSIGNAL);
                if (objAnswer.bClose)
                {
                    Close(i - 1, vecPending);
                    break;
                }
            }
        }
    }
    void Close(std::size_t nIndex, std::vector<std::string>& rvecPending)
    {
        ::close(m_vecOpen[nIndex]);
        m_vecOpen.erase(m_vecOpen.begin() + static_cast<std::ptrdiff_t>(nIndex));
        rvecPending.erase(rvecPending.begin() + static_cast<std::ptrdiff_t>(nIndex));
    }
    // "set <key> <flags> <exptime> <bytes>" CR LF, then the bytes and CR LF.
    static bool HasWholeSet(const std::string& strPending)
    {
        const std::size_t nLineEnd = strPending.find("\r\n");
        if (nLineEnd == std::string::npos)
            return false;
        const std::size_t nLengthStart = strPending.rfind(' ', nLineEnd) + 1;
        const std::size_t nLength = std::strtoul(strPending.c_str() + nLengthStart, nullptr, 10);
        return strPending.size() >= nLineEnd + 2 + nLength + 2;
    }
    Answer NextAnswer()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_dequeAnswers.empty())
            return Answer {"STORED\r\n", false};
        Answer objAnswer = m_dequeAnswers.front();
        if (m_dequeAnswers.size() > 1)
            m_dequeAnswers.pop_front();
        return objAnswer;
    }

    int m_nListenFd = -1;
    int m_nPort = 0;
    std::vector<int> m_vecOpen;
    std::atomic<bool> m_bStop {false};
    std::atomic<int> m_nConnections {0};
    std::atomic<int> m_nSets {0};
    mutable std::mutex m_mutex;
    std::deque<Answer> m_dequeAnswers;
    std::string m_strReceived;
    std::thread m_thread;
};
