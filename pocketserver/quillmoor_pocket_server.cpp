// The pocket-server host program: hosts one pocket for a controlling peer that has bound a
// PAIR socket on 127.0.0.1. Arguments: the peer's port and the memcached address
// ("host:port"). Its librarian is the librarian program on this machine, started when it does
// not answer. Ends when the link's listen thread has ended: 0 after the pocket was stopped or
// suspended, 1 after a failure or when the link cannot be made.

#include "krcommon/CInt.h"
#include "krcommon/CLogOutput_Std.h"
#include "krcommon/CLoggerImpl.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/model/CQMVersion.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/CPocketServerGateway.h"
#include "quillmoor/pocketserver/CPocketServerLib.h"
#include "quillmoor/protocol/CLibrarianUser.h"

#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// The plug-in's librarian time-out.
constexpr std::chrono::seconds LIBRARIAN_RESPONSE_TIMEOUT(8);
constexpr std::chrono::milliseconds END_CHECK_INTERVAL(100);

int RunPocketServer(int nArgs, char** aszArgs)
{
    KR_LOG(QUILLMOOR, LVL_INFO, "quillmoor_pocket_server - Quillmoor version %s",
           CQMVersion::GetCurrentVersion().ToString().c_str());
    int nPort = 0;
    if (nArgs != 3 || !CInt::FromString(CKRString(aszArgs[1]), nPort))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Usage: quillmoor_pocket_server <controller port> <memcached host:port>");
        return 1;
    }
    CPocketServerLib::Scope objLibraryScope;
    // Saves live in each product's ".savelayers" folder, as the librarian keeps them.
    CProcessSettings::Apply(CProcessSettings::ForProgram(CProcessSettings::PROGRAM_LIBRARIAN));

    std::shared_ptr<CLibrarianUser> spLibrarian = CLibrarianUser::Create(LIBRARIAN_RESPONSE_TIMEOUT);
    if (KR_CREATION_FAILED(spLibrarian))
        return 1;
    std::shared_ptr<CPocketServerGateway> spGateway =
        CPocketServerGateway::Create(nPort, spLibrarian, CKRString(aszArgs[2]));
    if (!spGateway)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Pocket server not started: no link to the controller on port %d", nPort);
        return 1;
    }
    while (!spGateway->HasEnded())
        std::this_thread::sleep_for(END_CHECK_INTERVAL);

    const std::shared_ptr<CPocketServer> spServer = spGateway->GetServer();
    const POCKET_SERVER_STATUS eStatus = spServer ? spServer->GetStatus() : POCKET_SERVER_STATUS_FAILED;
    const bool bExited = spServer && spServer->HasExited();
    int nExitCode = 0;
    if (eStatus == POCKET_SERVER_STATUS_STOPPED || bExited)
        KR_LOG(QUILLMOOR, LVL_INFO, "Pocket server ended: %s", bExited ? "suspended" : "stopped");
    else
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Pocket server ended with status %s", ToString(eStatus));
        nExitCode = 1;
    }
    spGateway.reset();
    return nExitCode;
}

} // namespace

int main(int nArgs, char** aszArgs)
{
    // A peer that goes away is a failed write, not the end of the process.
    ::signal(SIGPIPE, SIG_IGN);
    CLoggerImpl objLogger;
    CLogOutput_Std::Install();
    const int nExitCode = RunPocketServer(nArgs, aszArgs);
    CLogOutput_Std::Uninstall();
    return nExitCode;
}
