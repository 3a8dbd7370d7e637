#pragma once
// A scripted stand-in for memcached on a free loopback port, on a thread of its own: reads
// each "set" (command line, data, CR LF), records the bytes, and answers from the script in
// order (the last answer stays): a reply text, closing the connection instead, no answer at
// all, or the reply text sent over and over for as long as the connection lasts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
        std::string strReply; // sent as it is (an empty reply and no close: the set is never answered)
        bool bClose = false;  // close the connection after the reply (an empty reply: instead of one)
        bool bRepeat = false; // the reply is sent again and again, never ending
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
    // Connections that the client closed (or reset).
    int ClosedByClient() const { return m_nClosedByClient; }
    int Sets() const { return m_nSets; }

private:
    void Run()
    {
        std::vector<std::string> vecPending;
        while (!m_bStop)
        {
            std::vector<pollfd> vecPoll {{m_nListenFd, POLLIN, 0}};
            for (std::size_t i = 0; i < m_vecOpen.size(); ++i)
                vecPoll.push_back(
                    {m_vecOpen[i], static_cast<short>(m_vecRepeat[i].empty() ? POLLIN : POLLIN | POLLOUT), 0});
            if (::poll(vecPoll.data(), vecPoll.size(), 10) <= 0)
                continue;
            if (vecPoll[0].revents & POLLIN)
            {
                m_vecOpen.push_back(::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC));
                m_vecRepeat.emplace_back();
                vecPending.emplace_back();
                ++m_nConnections;
            }
            for (std::size_t i = 1; i < vecPoll.size(); ++i)
            {
                if (vecPoll[i].revents == 0)
                    continue;
                if ((vecPoll[i].revents & POLLOUT) != 0 && !m_vecRepeat[i - 1].empty())
                {
                    const std::string& strRepeat = m_vecRepeat[i - 1];
                    if (::send(vecPoll[i].fd, strRepeat.data(), strRepeat.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                        errno != EAGAIN)
                    {
                        ++m_nClosedByClient;
                        Close(i - 1, vecPending);
                        break;
                    }
                }
                if ((vecPoll[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                char aBuffer[4096];
                const ssize_t nRead = ::recv(vecPoll[i].fd, aBuffer, sizeof(aBuffer), MSG_DONTWAIT);
                if (nRead < 0 && errno == EAGAIN)
                    continue;
                if (nRead <= 0)
                {
                    ++m_nClosedByClient;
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
                if (objAnswer.bRepeat)
                {
                    // Many copies a send, so the client is never short of bytes.
                    while (m_vecRepeat[i - 1].size() < 4096)
                        m_vecRepeat[i - 1] += objAnswer.strReply;
                    continue;
                }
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
        m_vecRepeat.erase(m_vecRepeat.begin() + static_cast<std::ptrdiff_t>(nIndex));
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
    // For each open connection: what it is sent over and over (empty: nothing).
    std::vector<std::string> m_vecRepeat;
    std::atomic<bool> m_bStop {false};
    std::atomic<int> m_nConnections {0};
    std::atomic<int> m_nSets {0};
    std::atomic<int> m_nClosedByClient {0};
    mutable std::mutex m_mutex;
    std::deque<Answer> m_dequeAnswers;
    std::string m_strReceived;
    std::thread m_thread;
};
