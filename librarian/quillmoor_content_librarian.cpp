// The content librarian program: started without arguments by the plug-in when the librarian
// port does not answer. It serves requests until told to quit or left idle for 30 seconds.
// Only one runs at a time: a second cannot bind the port and exits at once with -1.

#include "krcommon/CLogOutput_Std.h"
#include "krcommon/CLoggerImpl.h"
#include "krcommon/WholeInteger.h"
#include "krcommon/platform/ProcessStreams.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/librarian/CContentLibrarianGateway.h"
#include "quillmoor/model/CQMVersion.h"
#include "quillmoor/protocol/CQuillmoorLib.h"
#include "quillmoor/services/CQuillmoorToolkit.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::chrono::seconds GATEWAY_IDLE_TIME_OUT {30};
constexpr std::chrono::seconds PETITION_TIME_OUT {10};
// Change plans live until the program ends.
constexpr std::chrono::seconds CHANGE_PLAN_IDLE_TIME_OUT {0};

// Tests that are not about the warehouse client's own timetable shorten it through these
// variables, so the tests that hold the librarian's port take their turns quickly: the wait
// after a failed request in milliseconds, and the low-speed window in seconds. Nothing else sets
// them.
constexpr const char* SZ_TEST_RETRY_DELAY_MS = "QM_TEST_CW_RETRY_DELAY_MS";
constexpr const char* SZ_TEST_LOW_SPEED_TIME_S = "QM_TEST_CW_LOW_SPEED_TIME_S";

// rnValue is left alone when the variable is not set; false when it is set to anything but a
// positive whole number.
bool ReadTestVariable(const char* szName, long& rnValue)
{
    const char* szValue = std::getenv(szName);
    if (szValue == nullptr)
        return true;
    long nValue = 0;
    if (!ReadWholeInteger(szValue, nValue) || nValue <= 0)
    {
        KR_LOG(CONTENT_LIBRARIAN, LVL_ERROR, "%s must be a positive whole number, not '%s'", szName, szValue);
        return false;
    }
    rnValue = nValue;
    return true;
}

// false when a test variable is set wrongly.
bool ProgramSettings(CLibrarianSettings& rSettings)
{
    rSettings.tdIdleTimeOut = GATEWAY_IDLE_TIME_OUT;
    rSettings.tdPetitionTimeOut = PETITION_TIME_OUT;
    rSettings.tdChangePlanTimeOut = CHANGE_PLAN_IDLE_TIME_OUT;
    long nRetryDelayMs = std::chrono::duration_cast<std::chrono::milliseconds>(rSettings.objCWClient.tdRetryDelay).count();
    if (!ReadTestVariable(SZ_TEST_RETRY_DELAY_MS, nRetryDelayMs) ||
        !ReadTestVariable(SZ_TEST_LOW_SPEED_TIME_S, rSettings.objCWClient.nLowSpeedTimeSeconds))
        return false;
    rSettings.objCWClient.tdRetryDelay = std::chrono::milliseconds(nRetryDelayMs);
    return true;
}

// Everything after the logger and its output, so their destruction comes last.
int RunLibrarian()
{
    KR_LOG(CONTENT_LIBRARIAN, LVL_INFO, "quillmoor_content_librarian - Quillmoor version %s",
           CQMVersion::GetCurrentVersion().ToString().c_str());

    CLibrarianSettings objSettings;
    if (!ProgramSettings(objSettings))
        return -1;

    CQuillmoorLib::Scope objLibraryScope;
    // Saves live in each product's ".savelayers" folder.
    CProcessSettings::Apply(CProcessSettings::ForProgram(CProcessSettings::PROGRAM_LIBRARIAN));
    const CContentLocator objContentLocator = CQuillmoorToolkit::GetSystemContentLocator();

    KR_LOG(CONTENT_LIBRARIAN, LVL_INFO, "Creating librarian gateway");
    std::shared_ptr<CContentLibrarianGateway> spGateway = CContentLibrarianGateway::Create(objContentLocator, objSettings);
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
    PrepareProcessStreams();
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
