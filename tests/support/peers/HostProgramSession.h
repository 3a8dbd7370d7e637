#pragma once
// The headless host program driven step by step, as a page drives its objects: steps go to its
// standard input one line at a time and its JSON lines are read as each step ends, so a test can
// wait on what a page sees. The plug-in's log lines (and those of any program the plug-in starts,
// which inherits them) go to a log file. Stopped by its process id.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

class HostProgramSession
{
public:
    HostProgramSession() = default;
    ~HostProgramSession() { Stop(); }
    HostProgramSession(const HostProgramSession&) = delete;
    HostProgramSession& operator=(const HostProgramSession&) = delete;

    // Starts the program on standard input; the environment is this process's with each
    // "NAME=VALUE" of vecEnv set over it and each name of vecUnset removed.
    bool Start(const std::filesystem::path& pathProgram, const std::filesystem::path& pathLog,
               const std::vector<std::string>& vecEnv = {}, const std::vector<std::string>& vecUnset = {});
    // Runs one step; the lines it answered with (none for a quiet step that ran). A program that
    // stopped answering gives a line {"error":"..."} of its own.
    std::vector<nlohmann::json> Step(const std::string& strLine);
    // The result of a method call, or null when the call failed (the reason in LastError()).
    nlohmann::json Call(const std::string& strId, const std::string& strMethodAndArgs);
    const std::string& LastError() const { return m_strLastError; }
    // Ends the script and waits for the program to exit; its exit code, or -1.
    int Finish(std::chrono::seconds bound = std::chrono::seconds(30));
    // SIGKILL when still running, always reaped.
    void Stop();
    pid_t Pid() const { return m_pid; }
    std::string Log() const;

private:
    // One line of standard output, waited for up to the bound; false when none came.
    bool ReadLine(std::string& rStrLine, std::chrono::milliseconds bound);

    pid_t m_pid = -1;
    int m_nIn = -1;
    int m_nOut = -1;
    std::string m_strPending;
    std::filesystem::path m_pathLog;
    std::string m_strLastError;
};
