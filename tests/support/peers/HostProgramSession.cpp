/*
 * Runs a host program as a child and talks to it a step at a time. Start spawns it with pipes on
 * standard input and output, standard error appended to a log, and an environment derived from
 * this process's. Step writes a line followed by SYNC_STEP and collects the JSON lines printed
 * until the sync step comes back; Call wraps one call in a Step. Finish closes the input and waits
 * for the exit code, Stop kills the program.
 */
#include "support/peers/HostProgramSession.h"

#include "support/WaitFor.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A call on an instance no page has: the program answers it with a line of its own once every
// step before it has run, which marks the end of a step's answer.
const char SYNC_STEP[] = "call .sync ping";
// The bound applies to each line read, not the whole step.
constexpr std::chrono::seconds STEP_BOUND(60);

// Loops because a pipe write may take only part of the text; a failed or zero-byte write gives
// false.
bool WriteAll(int nFd, const std::string& strText)
{
    std::size_t nDone = 0;
    while (nDone < strText.size())
    {
        const ssize_t nWritten = ::write(nFd, strText.data() + nDone, strText.size() - nDone);
        if (nWritten <= 0)
            return false;
        nDone += static_cast<std::size_t>(nWritten);
    }
    return true;
}

} // namespace

bool HostProgramSession::Start(const fs::path& pathProgram, const fs::path& pathLog,
                               const std::vector<std::string>& vecEnv, const std::vector<std::string>& vecUnset)
{
    // A program that ended leaves its pipe closed; the write then fails instead of ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    // The child gets this process's environment minus any entry vecEnv sets or vecUnset names,
    // then vecEnv's entries: with HOME=a inherited and vecEnv holding HOME=b, the child sees only
    // HOME=b.
    std::vector<char*> vecEnviron;
    for (char** ppEntry = environ; *ppEntry; ++ppEntry)
    {
        const std::string_view svEntry(*ppEntry);
        const std::string_view svName = svEntry.substr(0, svEntry.find('='));
        bool bDropped = false;
        for (const std::string& strSet : vecEnv)
            bDropped = bDropped || strSet.starts_with(std::string(svName) + "=");
        for (const std::string& strName : vecUnset)
            bDropped = bDropped || strName == svName;
        if (!bDropped)
            vecEnviron.push_back(*ppEntry);
    }
    for (const std::string& strSet : vecEnv)
        vecEnviron.push_back(const_cast<char*>(strSet.c_str()));
    vecEnviron.push_back(nullptr);

    int anIn[2] = {-1, -1};
    int anOut[2] = {-1, -1};
    // Both pipes are close-on-exec; dup2 gives the child plain copies as 0 and 1, and closefrom
    // closes everything from 3 up in the child.
    if (::pipe2(anIn, O_CLOEXEC) != 0 || ::pipe2(anOut, O_CLOEXEC) != 0)
        return false;
    m_pathLog = pathLog;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, anIn[0], 0);
    posix_spawn_file_actions_adddup2(&actions, anOut[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, pathLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string strProgram = pathProgram.string();
    std::string strArg = "-";
    char* argv[] = {strProgram.data(), strArg.data(), nullptr};
    const int nError = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, vecEnviron.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(anIn[0]);
    ::close(anOut[1]);
    // Closing the child's ends here lets closing m_nIn end the program's input and lets its exit
    // end ReadLine's output; the parent ends are kept even on a failed spawn, so Stop closes them.
    m_nIn = anIn[1];
    m_nOut = anOut[0];
    if (nError != 0)
    {
        m_pid = -1;
        return false;
    }
    return true;
}

bool HostProgramSession::ReadLine(std::string& rStrLine, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        // Bytes past the first newline stay pending for the next call.
        const std::size_t nEnd = m_strPending.find('\n');
        if (nEnd != std::string::npos)
        {
            rStrLine = m_strPending.substr(0, nEnd);
            m_strPending.erase(0, nEnd + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_nOut < 0)
            return false;
        pollfd item {m_nOut, POLLIN, 0};
        // A timed-out or interrupted poll loops back to the deadline check; end of output or a
        // read error returns false, leaving any partial line pending.
        if (::poll(&item, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char aBuffer[4096];
        const ssize_t nRead = ::read(m_nOut, aBuffer, sizeof(aBuffer));
        if (nRead <= 0)
            return false;
        m_strPending.append(aBuffer, static_cast<std::size_t>(nRead));
    }
}

std::vector<nlohmann::json> HostProgramSession::Step(const std::string& strLine)
{
    std::vector<nlohmann::json> vecLines;
    if (m_nIn < 0 || !WriteAll(m_nIn, strLine + "\n" + SYNC_STEP + "\n"))
    {
        vecLines.push_back({{"error", "the host program takes no more steps"}});
        return vecLines;
    }
    for (;;)
    {
        std::string strOut;
        if (!ReadLine(strOut, STEP_BOUND))
        {
            vecLines.push_back({{"error", "the host program did not answer the step '" + strLine + "'"}});
            return vecLines;
        }
        // Lines that are not JSON parse without throwing and are still collected as discarded
        // values.
        nlohmann::json line = nlohmann::json::parse(strOut, nullptr, false);
        if (line.is_object() && line.value("step", "") == SYNC_STEP)
            return vecLines;
        vecLines.push_back(std::move(line));
    }
}

nlohmann::json HostProgramSession::Call(const std::string& strId, const std::string& strMethodAndArgs)
{
    const std::vector<nlohmann::json> vecLines = Step("call " + strId + " " + strMethodAndArgs);
    // Only exactly one line holding a result counts; anything else, Step's error lines included,
    // goes to m_strLastError and null is returned.
    if (vecLines.size() == 1 && vecLines[0].contains("result"))
        return vecLines[0]["result"];
    m_strLastError = vecLines.empty() ? "no answer" : nlohmann::json(vecLines).dump();
    return nullptr;
}

int HostProgramSession::Finish(std::chrono::seconds bound)
{
    if (m_nIn >= 0)
    {
        ::close(m_nIn);
        m_nIn = -1;
    }
    int nExit = -1;
    // Polls waitpid until the program ends or the bound passes; -1 means killed by a signal, not
    // ended in time, or never started.
    const bool bEnded = m_pid > 0 && WaitFor(
                                         [&]
                                         {
                                             int nStatus = 0;
                                             if (::waitpid(m_pid, &nStatus, WNOHANG) != m_pid)
                                                 return false;
                                             nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
                                             return true;
                                         },
                                         bound);
    // m_pid is kept when the program has not ended, so Stop can still kill and reap it.
    if (bEnded)
        m_pid = -1;
    return nExit;
}

void HostProgramSession::Stop()
{
    if (m_nIn >= 0)
        ::close(m_nIn);
    m_nIn = -1;
    // SIGKILL cannot be caught, so the blocking waitpid returns and reaps the child.
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGKILL);
        int nStatus = 0;
        ::waitpid(m_pid, &nStatus, 0);
        m_pid = -1;
    }
    if (m_nOut >= 0)
        ::close(m_nOut);
    m_nOut = -1;
}

std::string HostProgramSession::Log() const
{
    // A missing log reads as an empty string.
    std::ifstream in(m_pathLog);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
