// quillmoor_plugin_host SCRIPT: runs a host script (a file, or "-" for standard input) against a
// plug-in module. Standard output carries only the JSON lines of the calls, paints and refused
// steps; the plug-in's own log lines go to standard error.

#include "krcommon/platform/ProcessStreams.h"
#include "krcommon/platform/WriteWhole.h"
#include "pluginhost/CPluginHost.h"
#include "pluginhost/internal/CHostScriptRunner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace {

// Keeps standard output for the JSON lines: the plug-in echoes its log lines to standard output
// besides writing them to standard error, so its standard output is sent nowhere.
int TakeStandardOutput()
{
    std::fflush(stdout);
    const int nJsonFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (nJsonFd < 0)
        return -1;
    const int nNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nNull < 0 || ::dup2(nNull, STDOUT_FILENO) < 0)
    {
        ::close(nJsonFd);
        return -1;
    }
    ::close(nNull);
    return nJsonFd;
}

} // namespace

int main(int argc, char** argv)
{
    PrepareProcessStreams();
    if (argc != 2)
    {
        std::fprintf(stderr, "Usage: quillmoor_plugin_host SCRIPT   (a file, or - for standard input)\n");
        return 2;
    }
    // The script is read through the library's own file buffer, which reads on after a signal;
    // C's standard input would take a signal in a read as the script's end.
    std::ios::sync_with_stdio(false);
    const std::string strScript = argv[1];
    std::ifstream file;
    if (strScript != "-")
    {
        file.open(strScript);
        if (!file)
        {
            std::fprintf(stderr, "Cannot open the script '%s': %s\n", strScript.c_str(), std::strerror(errno));
            return 1;
        }
    }
    const int nJsonFd = TakeStandardOutput();
    if (nJsonFd < 0)
    {
        std::fprintf(stderr, "Cannot keep standard output for the results: %s\n", std::strerror(errno));
        return 1;
    }
    {
        qph::CPluginHost host;
        // Each step will say so as well; the script still runs, so the caller gets its answers.
        if (!host.getStartError().empty())
            std::fprintf(stderr, "%s\n", host.getStartError().c_str());
        // Each line leaves whole and at once, so a reader sees it as its step ends. One whose
        // reader has gone is dropped.
        qph::CHostScriptRunner runner(host, [nJsonFd](const std::string& strLine) {
            const std::string strText = strLine + "\n";
            static_cast<void>(WriteWhole(nJsonFd, strText.data(), strText.size()));
        });
        runner.run(strScript == "-" ? std::cin : file);
    }
    ::close(nJsonFd);
    return 0;
}
