// The content librarian program: started without arguments by the plug-in when the librarian
// port does not answer. It serves requests until told to quit or left idle for 30 seconds.
// Only one runs at a time: a second cannot bind the port and exits at once with -1.

#include "krcommon/CLogOutput_Std.h"
#include "krcommon/CLoggerImpl.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/librarian/CContentLibrarianGateway.h"
#include "quillmoor/model/CQMVersion.h"
#include "quillmoor/protocol/CQuillmoorLib.h"
#include "quillmoor/services/CQuillmoorToolkit.h"

#include <malloc.h>

#include <chrono>
#include <memory>

namespace {

constexpr std::chrono::seconds GATEWAY_IDLE_TIME_OUT {30};
constexpr std::chrono::seconds PETITION_TIME_OUT {10};
// Change plans live until the program ends.
constexpr std::chrono::seconds CHANGE_PLAN_IDLE_TIME_OUT {0};

CLibrarianSettings ProgramSettings()
{
    CLibrarianSettings objSettings;
    objSettings.tdIdleTimeOut = GATEWAY_IDLE_TIME_OUT;
    objSettings.tdPetitionTimeOut = PETITION_TIME_OUT;
    objSettings.tdChangePlanTimeOut = CHANGE_PLAN_IDLE_TIME_OUT;
    return objSettings;
}

// Everything after the logger and its output, so their destruction comes last.
int RunLibrarian()
{
    KR_LOG(CONTENT_LIBRARIAN, LVL_INFO, "quillmoor_content_librarian - Quillmoor version %s",
           CQMVersion::GetCurrentVersion().ToString().c_str());

    CQuillmoorLib::Scope objLibraryScope;
    // Saves live in each product's ".savelayers" folder.
    CProcessSettings::Apply(CProcessSettings::ForProgram(CProcessSettings::PROGRAM_LIBRARIAN));
    const CContentLocator objContentLocator = CQuillmoorToolkit::GetSystemContentLocator();

    KR_LOG(CONTENT_LIBRARIAN, LVL_INFO, "Creating librarian gateway");
    std::shared_ptr<CContentLibrarianGateway> spGateway = CContentLibrarianGateway::Create(objContentLocator, ProgramSettings());
    if (KR_CREATION_FAILED(spGateway))
        return -1;
    std::shared_ptr<CContentLibrarian> spLibrarian = spGateway->GetLibrarian();
    if (KR_IS_NULL(spLibrarian))
        return -1;

    // Each pass lasts at least 100 ms, so the loop needs no pause of its own.
    while (spGateway->IsRunning())
        spLibrarian->MainThreadUpdate();
    KR_LOG(CONTENT_LIBRARIAN, LVL_INFO, "Librarian timed out");

    // The gateway holds the last reference to the librarian: both go here, in this order.
    spLibrarian.reset();
    spGateway.reset();
    return 0;
}

} // namespace

// Arguments are not read: the program has no options.
int main()
{
    // The extraction threads would each get a malloc arena of their own, and what one frees
    // another never reuses: one arena keeps a 100,000-file install's peak about 15 MiB lower at
    // the same speed (the threads mostly allocate small blocks, which stay in their own caches).
    mallopt(M_ARENA_MAX, 1);
    CLoggerImpl objLogger;
    CLogOutput_Std::Install();
    const int nExitCode = RunLibrarian();
    CLogOutput_Std::Uninstall();
    return nExitCode;
}
