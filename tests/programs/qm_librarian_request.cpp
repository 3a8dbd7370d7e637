// The request tool: talks to the librarian on tcp://127.0.0.1:11112 from a shell.
//
//   qm_librarian_request [OPTIONS] send JSON
//       sends the text as it is and prints the reply.
//   qm_librarian_request [OPTIONS] follow REFERENCE --cw-host HOST --cw-port PORT [--authorize] [--limit-s N]
//       follows one install petition (see PetitionFollower), REFERENCE being --pointer NAME or
//       --product NAME --playable-hash HASH.
//
// OPTIONS: --port N (another librarian port), --timeout-ms N (the longest wait for one reply,
// 10000 by default), --verbose (the library's log lines on standard error).
// Exit codes: 0 done (follow: FINISHED), 1 failed or no reply in time, 2 wrong usage,
// 3 (follow) READY_TO_START without --authorize.

#include "krcommon/CLogOutput_Std.h"
#include "krcommon/CLoggerImpl.h"
#include "krcommon/platform/ProcessStreams.h"
#include "quillmoor/protocol/CQuillmoorLib.h"
#include "support/CLibrarianSocketClient.h"
#include "support/PetitionFollower.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int EXIT_USAGE = 2;

const char* const USAGE =
    "usage: qm_librarian_request [--port N] [--timeout-ms N] [--verbose] send JSON\n"
    "       qm_librarian_request [--port N] [--timeout-ms N] [--verbose] follow\n"
    "           (--pointer NAME | --product NAME --playable-hash HASH) --cw-host HOST --cw-port PORT\n"
    "           [--authorize] [--limit-s N]\n";

const std::set<std::string> FLAGS = {"--authorize", "--verbose"};
const std::set<std::string> VALUE_OPTIONS = {"--port",    "--timeout-ms", "--pointer", "--product", "--playable-hash",
                                             "--cw-host", "--cw-port",    "--limit-s"};

// Known flags, known "--name value" pairs and the other words, in any order; false on an
// unknown option or a name without its value.
bool ParseOptions(const std::vector<std::string>& vecArgs, std::map<std::string, std::string>& rOptions,
                  std::vector<std::string>& rWords)
{
    for (std::size_t i = 0; i < vecArgs.size(); ++i)
    {
        const std::string& strArg = vecArgs[i];
        if (strArg.rfind("--", 0) != 0)
            rWords.push_back(strArg);
        else if (FLAGS.count(strArg) != 0)
            rOptions.emplace(strArg, "1");
        else if (VALUE_OPTIONS.count(strArg) != 0 && i + 1 < vecArgs.size())
            rOptions[strArg] = vecArgs[++i];
        else
            return false;
    }
    return true;
}

// A whole decimal number in [nMin, nMax], else false.
bool ReadNumber(const std::map<std::string, std::string>& options, const std::string& strName, long nMin, long nMax,
                long& rnValue)
{
    auto it = options.find(strName);
    if (it == options.end())
        return true;
    char* pEnd = nullptr;
    const long nValue = std::strtol(it->second.c_str(), &pEnd, 10);
    if (it->second.empty() || *pEnd != '\0' || nValue < nMin || nValue > nMax)
    {
        std::cerr << strName << " wants a number from " << nMin << " to " << nMax << "\n";
        return false;
    }
    rnValue = nValue;
    return true;
}

int Send(CLibrarianSocketClient& rClient, const std::string& strJSON)
{
    std::string strReply;
    if (!rClient.Exchange(strJSON, strReply))
    {
        std::cerr << rClient.GetError() << "\n";
        return EXIT_FAILURE;
    }
    std::cout << strReply << std::endl;
    return EXIT_SUCCESS;
}

int Follow(CLibrarianSocketClient& rClient, const std::map<std::string, std::string>& options)
{
    PetitionFollower::Options follow;
    long nCWPort = -1;
    long nLimit = follow.timeLimit.count();
    if (!ReadNumber(options, "--cw-port", 1, 65535, nCWPort) || !ReadNumber(options, "--limit-s", 1, 86400, nLimit))
        return EXIT_USAGE;
    auto Get = [&](const char* szName) {
        auto it = options.find(szName);
        return it == options.end() ? std::string() : it->second;
    };
    if (!Get("--pointer").empty())
        follow.objProductRef = CCWProductRef(CKRString(Get("--pointer")));
    else if (!Get("--product").empty() && !Get("--playable-hash").empty())
        follow.objProductRef =
            CCWProductRef::CreatePlayableHash(CKRString(Get("--product")), CKRString(Get("--playable-hash")));
    if (follow.objProductRef.GetType() == REF_TYPE_COUNT || Get("--cw-host").empty() || nCWPort < 0)
    {
        std::cerr << USAGE;
        return EXIT_USAGE;
    }
    follow.objConnectData =
        CCWConnectData(CKRString(Get("--cw-host")), static_cast<std::int32_t>(nCWPort), CProxyCredentials());
    follow.bAuthorize = options.count("--authorize") != 0;
    follow.timeLimit = std::chrono::seconds(nLimit);
    return PetitionFollower(rClient, follow, std::cout).Run();
}

} // namespace

int main(int argc, char** argv)
{
    PrepareProcessStreams();
    // Its answers leave through the library's own file buffer, which writes on after a signal.
    std::ios::sync_with_stdio(false);
    std::map<std::string, std::string> options;
    std::vector<std::string> vecWords;
    long nPort = CLibrarianSocketClient::DEFAULT_PORT;
    long nTimeOutMs = 10000;
    if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, vecWords) ||
        !ReadNumber(options, "--port", 1, 65535, nPort) || !ReadNumber(options, "--timeout-ms", 1, 3600000, nTimeOutMs) ||
        vecWords.empty() || (vecWords[0] == "send" && vecWords.size() != 2) ||
        (vecWords[0] == "follow" && vecWords.size() != 1) || (vecWords[0] != "send" && vecWords[0] != "follow"))
    {
        std::cerr << USAGE;
        return EXIT_USAGE;
    }

    CLoggerImpl logger;
    if (options.count("--verbose") != 0)
        CLogOutput_Std::Install();
    int nResult = EXIT_FAILURE;
    {
        CLibrarianSocketClient client(static_cast<int>(nPort), std::chrono::milliseconds(nTimeOutMs));
        if (vecWords[0] == "send")
            nResult = Send(client, vecWords[1]);
        else
        {
            // The message registries read the replies.
            CQuillmoorLib::Scope library;
            nResult = Follow(client, options);
        }
    }
    if (options.count("--verbose") != 0)
        CLogOutput_Std::Uninstall();
    return nResult;
}
