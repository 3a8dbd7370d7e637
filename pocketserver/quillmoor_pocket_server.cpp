// The pocket-server host program: hosts one pocket for a controlling peer that has bound a
// PAIR socket on 127.0.0.1. Arguments: the peer's port and the memcached address
// ("host:port"). Its librarian is the librarian program on this machine, started when it does
// not answer. Ends when the link's listen thread has ended: 0 after the pocket was stopped or
// suspended, 1 after a failure, when the link cannot be made, or when the game server did not
// stop within its limit.

#include "krcommon/CInt.h"
#include "krcommon/CLogOutput_Std.h"
#include "krcommon/CLoggerImpl.h"
#include "krcommon/WholeInteger.h"
#include "krcommon/platform/ProcessStreams.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/model/CQMVersion.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/CPocketServerGateway.h"
#include "quillmoor/pocketserver/CPocketServerLib.h"
#include "quillmoor/protocol/CLibrarianUser.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// The plug-in's librarian time-out.
constexpr std::chrono::seconds LIBRARIAN_RESPONSE_TIMEOUT(8);
constexpr std::chrono::milliseconds END_CHECK_INTERVAL(100);

// Tests of a hung extension shorten the limits of the waits on it through these variables (in
// milliseconds), so they do not take minutes; a value can only shorten a limit. Nothing else
// sets them.
constexpr const char* SZ_TEST_SERVER_START_LIMIT_MS = "QM_TEST_SERVER_START_LIMIT_MS";
constexpr const char* SZ_TEST_SERVER_STOP_LIMIT_MS = "QM_TEST_SERVER_STOP_LIMIT_MS";
constexpr const char* SZ_TEST_OPERATION_LIMIT_MS = "QM_TEST_OPERATION_LIMIT_MS";

// rtdLimit is left alone when the variable is not set; false when it is set to anything but a
// positive whole number no greater than the limit.
bool ReadTestLimit(const char* szName, std::chrono::milliseconds& rtdLimit)
{
    const char* szValue = std::getenv(szName);
    if (szValue == nullptr)
        return true;
    long long nValue = 0;
    if (!ReadWholeInteger(szValue, nValue) || nValue <= 0 || nValue > rtdLimit.count())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "%s must be a whole number of milliseconds from 1 to %lld, not '%s'", szName,
               static_cast<long long>(rtdLimit.count()), szValue);
        return false;
    }
    rtdLimit = std::chrono::milliseconds(nValue);
    return true;
}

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
    CPocketServer::ExtensionTimeLimits objLimits;
    if (!ReadTestLimit(SZ_TEST_SERVER_START_LIMIT_MS, objLimits.tdServerStart) ||
        !ReadTestLimit(SZ_TEST_SERVER_STOP_LIMIT_MS, objLimits.tdServerStop) ||
        !ReadTestLimit(SZ_TEST_OPERATION_LIMIT_MS, objLimits.tdOperation))
        return 1;
    CPocketServerLib::Scope objLibraryScope;
    // Saves live in each product's ".savelayers" folder, as the librarian keeps them.
    CProcessSettings::Apply(CProcessSettings::ForProgram(CProcessSettings::PROGRAM_LIBRARIAN));

    std::shared_ptr<CLibrarianUser> spLibrarian = CLibrarianUser::Create(LIBRARIAN_RESPONSE_TIMEOUT);
    if (KR_CREATION_FAILED(spLibrarian))
        return 1;
    std::shared_ptr<CPocketServerGateway> spGateway =
        CPocketServerGateway::Create(nPort, spLibrarian, CKRString(aszArgs[2]), objLimits);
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
    // The pocket went on without its game server's stop: whoever started the program learns it.
    if (spServer && spServer->HasServerNeverStopped())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Pocket server ended without its game server having stopped");
        nExitCode = 1;
    }
    spGateway.reset();
    return nExitCode;
}

} // namespace

int main(int nArgs, char** aszArgs)
{
    // A peer or a log reader that goes away is a failed write, not the end of the process.
    PrepareProcessStreams();
    CLoggerImpl objLogger;
    CLogOutput_Std::Install();
    const int nExitCode = RunPocketServer(nArgs, aszArgs);
    CLogOutput_Std::Uninstall();
    return nExitCode;
}
