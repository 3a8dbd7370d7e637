// The memcached client against a scripted stand-in and against Debian's memcached.
#include "quillmoor/pocketserver/CMemCacheConnection.h"

#include "support/FakeMemcached.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/MemcachedPeer.h"
#include "support/peers/PeerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace {

const CKRString KEY("/pocket-info/p1");

// A loopback port whose connections are never accepted: the system completes as many as the
// backlog holds (and keeps what they send, up to its buffers) and drops the others' requests.
class NeverAccepting
{
public:
    NeverAccepting()
    {
        m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        // Room for one connection.
        ::listen(m_nFd, 0);
        socklen_t nLength = sizeof(address);
        ::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&address), &nLength);
        m_strAddress = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~NeverAccepting() { ::close(m_nFd); }
    NeverAccepting(const NeverAccepting&) = delete;
    NeverAccepting& operator=(const NeverAccepting&) = delete;
    const std::string& Address() const { return m_strAddress; }

private:
    int m_nFd = -1;
    std::string m_strAddress;
};

} // namespace

TEST(MemCacheConnection, OneSetOnTheWire)
{
    FakeMemcached server;
    LogCapture capture;
    CMemCacheConnection objConnection{CKRString(server.Address())};
    ASSERT_TRUE(objConnection.IsConnected()) << capture.Dump();
    EXPECT_TRUE(capture.Has("Successfully connected to " + server.Address()));
    EXPECT_TRUE(objConnection.MemCacheSet(KEY, 10, CKRString("abc")));
    EXPECT_EQ("set /pocket-info/p1 0 10 3\r\nabc\r\n", server.Received());
}

TEST(MemCacheConnection, RepliesOtherThanStored)
{
    FakeMemcached server;
    const std::string strFailed = "Failed to set key /pocket-info/p1 at " + server.Address();
    CMemCacheConnection objConnection{CKRString(server.Address())};
    LogCapture capture;
    // Another reply keeps the connection; the next set goes out on it.
    server.Script({{"NOT_STORED\r\n"}, {"STORED\r\n"}});
    EXPECT_FALSE(objConnection.MemCacheSet(KEY, 10, CKRString("x")));
    EXPECT_TRUE(capture.Has(strFailed + ": 'NOT_STORED'")) << capture.Dump();
    EXPECT_TRUE(objConnection.IsConnected());
    EXPECT_TRUE(objConnection.MemCacheSet(KEY, 10, CKRString("y")));
    EXPECT_EQ(1, server.Connections());

    // A CR without LF stays in the line, escaped in the log; a NUL never reaches it.
    server.Script({{std::string("STO\rRED\r\n")}, {std::string("STO\0RED\r\n", 9)}});
    EXPECT_FALSE(objConnection.MemCacheSet(KEY, 10, CKRString("x")));
    EXPECT_TRUE(capture.Has(strFailed + ": 'STO\\rRED'")) << capture.Dump();
    EXPECT_TRUE(objConnection.MemCacheSet(KEY, 10, CKRString("x")));
}

TEST(MemCacheConnection, AReplyIsLoggedWithItsControlCharactersEscaped)
{
    FakeMemcached server;
    const std::string strFailed = "Failed to set key /pocket-info/p1 at " + server.Address();
    CMemCacheConnection objConnection{CKRString(server.Address())};
    LogCapture capture;
    // A line feed would start a log line of the server's making; an escape sequence would
    // reach the terminal of whoever reads the log.
    server.Script({{"SERVER_ERROR a\n00:00:00.000 ERROR(1) forged\x1b[2J\x07\r\n"}});
    EXPECT_FALSE(objConnection.MemCacheSet(KEY, 10, CKRString("x")));
    EXPECT_TRUE(capture.Has(strFailed + ": 'SERVER_ERROR a\\n00:00:00.000 ERROR(1) forged\\x1B[2J\\x07'"))
        << capture.Dump();
}

TEST(MemCacheConnection, AServerClosingBeforeItsReplyDropsTheConnection)
{
    FakeMemcached server;
    CMemCacheConnection objConnection{CKRString(server.Address())};
    int nConnections = 1;
    for (const std::string& strPartial : {std::string(), std::string("STOR")})
    {
        server.Script({{strPartial, true}, {"STORED\r\n"}});
        LogCapture capture;
        EXPECT_FALSE(objConnection.MemCacheSet(KEY, 10, CKRString("x")));
        EXPECT_TRUE(capture.Has("Socket error when receiving data from " + server.Address())) << capture.Dump();
        EXPECT_TRUE(capture.Has("Failed to set key /pocket-info/p1 at " + server.Address() + "."));
        EXPECT_FALSE(objConnection.IsConnected());
        // The next set connects anew first.
        EXPECT_TRUE(objConnection.MemCacheSet(KEY, 10, CKRString("y")));
        ++nConnections;
        EXPECT_EQ(nConnections, server.Connections());
    }
}

// A server that stops answering, or whose reply line never ends, fails the set within its time
// limit and loses the connection; the next set connects anew. A line up to the bound is a reply.
TEST(MemCacheConnection, AReplyThatNeverComesOrNeverEndsFailsTheSetAndDropsTheConnection)
{
    const std::size_t nMax = CMemCacheConnection::MAX_REPLY_LINE_BYTES;
    struct Case
    {
        FakeMemcached::Answer objAnswer;
        // The line logged, with the address in place of "@".
        std::string strLogged;
        bool bDropped;
    };
    const Case aCases[] = {
        {{"", false, false}, "Timed out waiting for the reply from @", true},
        {{"STORED", false, true}, "The reply from @ is longer than " + std::to_string(nMax) + " bytes", true},
        {{std::string(nMax + 1, 'x') + "\r\n"},
         "The reply from @ is longer than " + std::to_string(nMax) + " bytes",
         true},
        {{std::string(nMax, 'x') + "\r\n"},
         "Failed to set key /pocket-info/p1 at @: '" + std::string(nMax, 'x') + "'",
         false},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.strLogged.substr(0, 60));
        FakeMemcached server;
        server.Script({rCase.objAnswer, {"STORED\r\n"}});
        CMemCacheConnection objConnection {CKRString(server.Address())};
        LogCapture capture;
        EXPECT_FALSE(objConnection.MemCacheSet(KEY, 10, CKRString("x")));
        std::string strLogged = rCase.strLogged;
        strLogged.replace(strLogged.find('@'), 1, server.Address());
        EXPECT_TRUE(capture.Has(strLogged)) << capture.Dump().substr(0, 2000);
        EXPECT_EQ(!rCase.bDropped, objConnection.IsConnected());
        if (rCase.bDropped)
        {
            EXPECT_TRUE(capture.Has("Failed to set key /pocket-info/p1 at " + server.Address() + "."));
            EXPECT_TRUE(WaitFor([&] { return server.ClosedByClient() == 1; }));
        }
        EXPECT_TRUE(objConnection.MemCacheSet(KEY, 10, CKRString("y")));
        EXPECT_EQ(rCase.bDropped ? 2 : 1, server.Connections());
    }
}

// A server that never takes the data, and one that never completes the connect: the set fails
// within its time limit.
TEST(MemCacheConnection, AServerThatTakesNothingFailsTheSet)
{
    NeverAccepting server;
    CMemCacheConnection objConnection {CKRString(server.Address())};
    ASSERT_TRUE(objConnection.IsConnected());
    LogCapture capture;
    // More than the system buffers between the two ends.
    EXPECT_FALSE(objConnection.MemCacheSet(KEY, 10, CKRString(std::string(16 << 20, 'x'))));
    EXPECT_TRUE(capture.Has("Timed out sending to " + server.Address())) << capture.Dump();
    EXPECT_TRUE(capture.Has("Not ready to send data to " + server.Address()));
    EXPECT_FALSE(objConnection.IsConnected());

    // The backlog still holds the first connection: the next is never completed.
    EXPECT_FALSE(objConnection.MemCacheSet(KEY, 10, CKRString("x")));
    EXPECT_TRUE(capture.Has("Timed out connecting to " + server.Address())) << capture.Dump();
    EXPECT_TRUE(capture.Has("Failed to set key /pocket-info/p1 at " + server.Address() + "."));
}

TEST(MemCacheConnection, NothingListening)
{
    const std::string strAddress = "127.0.0.1:" + std::to_string(PeerProcess::FreePort());
    LogCapture capture;
    CMemCacheConnection objConnection{CKRString(strAddress)};
    EXPECT_FALSE(objConnection.IsConnected());
    EXPECT_TRUE(capture.Has("Failed to establish connection to " + strAddress)) << capture.Dump();
    EXPECT_TRUE(capture.Has("Call Connect() failed"));
    EXPECT_FALSE(objConnection.MemCacheSet(KEY, 10, CKRString("x")));
    EXPECT_TRUE(capture.Has("Failed to set key /pocket-info/p1 at " + strAddress + "."));
}

TEST(MemCacheConnection, EmptyDataFailsAndDropsTheConnection)
{
    FakeMemcached server;
    CMemCacheConnection objConnection{CKRString(server.Address())};
    LogCapture capture;
    EXPECT_FALSE(objConnection.MemCacheSet(KEY, 10, CKRString()));
    EXPECT_TRUE(capture.Has("byteCount > 0 is false")) << capture.Dump();
    EXPECT_FALSE(objConnection.IsConnected());
}

// A key memcached cannot carry would end the command early and inject another: nothing is sent.
TEST(MemCacheConnection, UnsafeKeysAreRefusedBeforeAnythingIsSent)
{
    FakeMemcached server;
    CMemCacheConnection objConnection{CKRString(server.Address())};
    // Each key with the text it is logged as: its control characters escaped.
    const std::pair<std::string, std::string> aKeys[] = {{"", ""},
                                                          {std::string(251, 'k'), std::string(251, 'k')},
                                                          {"/pocket-info/a b", "/pocket-info/a b"},
                                                          {"/pocket-info/a\r\nflush_all", "/pocket-info/a\\r\\nflush_all"},
                                                          {"/pocket-info/a\tb", "/pocket-info/a\\tb"},
                                                          {"/pocket-info/\x7f", "/pocket-info/\\x7F"},
                                                          {std::string("/pocket-info/\0x", 15), "/pocket-info/\\x00x"}};
    for (const auto& [strKey, strLogged] : aKeys)
    {
        LogCapture capture;
        const CKRString strKeyText {std::string_view(strKey)};
        EXPECT_FALSE(objConnection.MemCacheSet(strKeyText, 10, CKRString("x")));
        EXPECT_TRUE(capture.Has("Failed to set key " + strLogged + " at " + server.Address() + "."))
            << capture.Dump();
        EXPECT_TRUE(objConnection.IsConnected());
    }
    EXPECT_EQ("", server.Received());
    // The longest key and any byte above the blank are fine.
    EXPECT_TRUE(objConnection.MemCacheSet(CKRString(std::string(250, 'k')), 10, CKRString("x")));
    EXPECT_TRUE(objConnection.MemCacheSet(CKRString("/pocket-info/\xc3\xa9"), 10, CKRString("x")));
}

TEST(MemCacheConnection, StoresOnMemcached)
{
    TempDir dir;
    MemcachedPeer memcached(dir / "memcached");
    ASSERT_TRUE(memcached.Start()) << memcached.Error();
    CMemCacheConnection objConnection{CKRString(memcached.Address())};
    const std::string strData = R"({"id":"p1","status":"READY"})" + std::string(5000, 'x');
    EXPECT_TRUE(objConnection.MemCacheSet(KEY, 10, CKRString(strData)));
    EXPECT_EQ(strData, memcached.Get(KEY.ToStdString()).value_or("(none)"));

    // Stopped, a set fails (and the write to the closed connection does not end the process);
    // started again on its port, the next set connects anew.
    memcached.Stop();
    LogCapture capture;
    EXPECT_FALSE(objConnection.MemCacheSet(KEY, 10, CKRString("gone")));
    ASSERT_TRUE(memcached.Start()) << memcached.Error();
    EXPECT_TRUE(objConnection.MemCacheSet(KEY, 10, CKRString("back")));
    EXPECT_EQ("back", memcached.Get(KEY.ToStdString()).value_or("(none)"));
}
