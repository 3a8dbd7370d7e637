// The stand-in game client the gateway, pocket-object and end-to-end tests launch in place of
// the real program (and the demo, through its toolkit folder). Given the
// port as its one argument, it connects a PAIR socket to 127.0.0.1 at that port, sends
// client_launched and then follows the script in the control file of its home folder, one step
// a line ("game_client_<port>.script" when present, else "game_client.script"):
//     quiet_start            (first line only) do not send client_launched at the start
//     send <type>            {"type":"<type>"}
//     send_failed <code>     {"type":"pocket_failed","failCode":<code>}
//     send_raw <text>        the text as it stands (not JSON, say)
//     wait <type>            receive until a message of that type has come
//     pocket                 receive until start_pocket has come, run the pocket it describes
//                            and send pocket_started, or pocket_failed with the code of the
//                            step that failed (CStandInPocket); the pocket is stopped on quit
//                            (not built in the ThreadSanitizer tree)
//     exit                   end at once, without waiting for quit
// After the script it receives until quit. Every message it receives is appended as one line
// to "game_client_<port>.transcript" in its home folder. With nothing received for a minute it
// gives up, so a failed test leaves no process behind. Its own lines and the pocket's log lines
// go to standard error. Its waits go on after a signal, as the player's own do, so it can run
// inside a storm of them too.

#ifndef QM_GAME_CLIENT_SCRIPT_ONLY
#include "CStandInPocket.h"

#include "krcommon/CLogOutput_Std.h"
#include "krcommon/CLoggerImpl.h"
#endif

#include "krcommon/platform/WriteWhole.h"
#include "quillmoor/protocol/ZmqCalls.h"

#include <zmq.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int IDLE_LIMIT_MS = 60000;

std::string HomeFile(const std::string& strName)
{
    const char* szHome = std::getenv("HOME");
    return std::string(szHome != nullptr ? szHome : ".") + "/" + strName;
}

std::vector<std::string> ReadScript(const std::string& strPort)
{
    std::ifstream file(HomeFile("game_client_" + strPort + ".script"));
    if (!file)
        file.open(HomeFile("game_client.script"));
    std::vector<std::string> vecLines;
    for (std::string strLine; std::getline(file, strLine);)
    {
        if (!strLine.empty())
            vecLines.push_back(strLine);
    }
    return vecLines;
}

class CStandIn
{
public:
    explicit CStandIn(const std::string& strPort)
        : m_strEndpoint("tcp://127.0.0.1:" + strPort),
          m_nTranscript(::open(HomeFile("game_client_" + strPort + ".transcript").c_str(),
                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600))
    {
        Connect();
    }
    ~CStandIn()
    {
        if (m_nTranscript >= 0)
            ::close(m_nTranscript);
    }

    void Connect()
    {
        m_spSocket = std::make_unique<zmq::socket_t>(m_context, zmq::socket_type::pair);
        m_spSocket->set(zmq::sockopt::linger, 1000);
        ConnectZmq(*m_spSocket, m_strEndpoint.c_str());
    }

    void Send(const std::string& strText)
    {
        zmq::message_t msg(strText.data(), strText.size());
        static_cast<void>(SendZmq(*m_spSocket, msg, zmq::send_flags::none));
    }
    void SendType(const std::string& strType) { Send("{\"type\":\"" + strType + "\"}"); }

    // The next message, written to the transcript; false when none came in time.
    bool Receive(std::string& rStrText)
    {
        zmq::pollitem_t item {m_spSocket->handle(), 0, ZMQ_POLLIN, 0};
        const int nReady = PollZmq(&item, 1, IDLE_LIMIT_MS);
        if (nReady < 0)
            throw zmq::error_t();
        if (nReady == 0)
            return false;
        zmq::message_t msg;
        if (!ReceiveZmq(*m_spSocket, msg, zmq::recv_flags::dontwait))
            return false;
        rStrText = msg.to_string();
        const std::string strLine = rStrText + "\n";
        // One write a line, so a reader never sees half of one.
        if (m_nTranscript >= 0)
            static_cast<void>(WriteWhole(m_nTranscript, strLine.data(), strLine.size()));
        return true;
    }
    // Receives until a message of the type has come, kept in pStrMessage when given; false
    // when the client should end.
    bool WaitFor(const std::string& strType, std::string* pStrMessage = nullptr)
    {
        const std::string strWanted = "\"type\":\"" + strType + "\"";
        for (std::string strText; Receive(strText);)
        {
            if (strText.find(strWanted) != std::string::npos)
            {
                if (pStrMessage != nullptr)
                    *pStrMessage = strText;
                return true;
            }
            if (strText.find("\"type\":\"quit\"") != std::string::npos)
                return false;
        }
        return false;
    }

private:
    zmq::context_t m_context {1};
    std::string m_strEndpoint;
    int m_nTranscript;
    std::unique_ptr<zmq::socket_t> m_spSocket;
};

#ifndef QM_GAME_CLIENT_SCRIPT_ONLY
// Runs the pocket of the next start_pocket and reports how it went; false when the client
// should end.
bool StartPocket(CStandIn& rClient, CStandInPocket& rPocket, const std::string& strPort)
{
    std::string strStartPocket;
    if (!rClient.WaitFor("start_pocket", &strStartPocket))
        return false;
    const std::int32_t nFailCode = rPocket.Start(strStartPocket, HomeFile("game_client_" + strPort + ".qpd"));
    if (nFailCode == CStandInPocket::FAIL_NONE)
        rClient.SendType("pocket_started");
    else
        rClient.Send("{\"type\":\"pocket_failed\",\"failCode\":" + std::to_string(nFailCode) + "}");
    return true;
}
#endif

int Run(const std::string& strPort)
{
    const std::vector<std::string> vecScript = ReadScript(strPort);
    CStandIn client(strPort);
#ifndef QM_GAME_CLIENT_SCRIPT_ONLY
    CStandInPocket pocket;
#endif
    std::size_t nStep = 0;
    if (!vecScript.empty() && vecScript[0] == "quiet_start")
        nStep = 1;
    else
        client.SendType("client_launched");
    for (; nStep < vecScript.size(); ++nStep)
    {
        std::istringstream line(vecScript[nStep]);
        std::string strVerb;
        line >> strVerb;
        std::string strRest;
        std::getline(line >> std::ws, strRest);
        if (strVerb == "send")
            client.SendType(strRest);
        else if (strVerb == "send_failed")
            client.Send("{\"type\":\"pocket_failed\",\"failCode\":" + strRest + "}");
        else if (strVerb == "send_raw")
            client.Send(strRest);
        else if (strVerb == "wait")
        {
            if (!client.WaitFor(strRest))
                return 0;
        }
#ifndef QM_GAME_CLIENT_SCRIPT_ONLY
        else if (strVerb == "pocket")
        {
            if (!StartPocket(client, pocket, strPort))
                return 0;
        }
#endif
        else if (strVerb == "exit")
            return 0;
        else
        {
            std::cerr << "quillmoor_game_client: unknown step '" << vecScript[nStep] << "'\n";
            return 2;
        }
    }
    const bool bQuit = client.WaitFor("quit");
#ifndef QM_GAME_CLIENT_SCRIPT_ONLY
    pocket.Stop();
#endif
    return bQuit ? 0 : 1;
}

int RunCatching(const std::string& strPort)
{
    try
    {
        return Run(strPort);
    }
    catch (const zmq::error_t& e)
    {
        std::cerr << "quillmoor_game_client: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quillmoor_game_client <port>\n";
        return 2;
    }
#ifdef QM_GAME_CLIENT_SCRIPT_ONLY
    return RunCatching(argv[1]);
#else
    // The pocket's log lines go to standard error, where the plug-in's own go.
    CLoggerImpl objLogger;
    CLogOutput_Std::Install();
    const int nExitCode = RunCatching(argv[1]);
    CLogOutput_Std::Uninstall();
    return nExitCode;
#endif
}
