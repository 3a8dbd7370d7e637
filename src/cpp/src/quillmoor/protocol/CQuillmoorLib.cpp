/*
 * Brings the library up and down: InitLibrary checks the kit layer, then fills the librarian
 * request registry and then the response registry, and CleanupLibrary empties them in the reverse
 * order. Scope runs the first on construction and the second on destruction.
 */
#include "quillmoor/protocol/CQuillmoorLib.h"

#include "krsrc/chromium/CLibChromium.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianRequestType.h"
#include "quillmoor/protocol/CLibrarianResponseType.h"

namespace {

// Set by SetKitCheck; while null, KitIsInitialized asks CLibChromium instead.
bool (*g_pfKitCheck)() = nullptr;

bool KitIsInitialized()
{
    return g_pfKitCheck != nullptr ? g_pfKitCheck() : CLibChromium::VerifyInitialized();
}

} // namespace

void CQuillmoorLib::SetKitCheck(bool (*pfKitCheck)())
{
    g_pfKitCheck = pfKitCheck;
}

bool CQuillmoorLib::InitLibrary()
{
    // Neither registry is filled unless the kit layer answers that it is up.
    if (!KitIsInitialized())
    {
        KR_CHECK_REPORT_(::ReportIsFalse, "CLibChromium::VerifyInitialized()");
        return false;
    }
    if (KR_CALL_FAILED(CLibrarianRequestType::RegisterAllTypes()))
        return false;
    if (KR_CALL_FAILED(CLibrarianResponseType::RegisterAllTypes()))
        return false;
    return true;
}

bool CQuillmoorLib::CleanupLibrary()
{
    // A failed unregistration is only logged, so clean-up always reports success.
    static_cast<void>(KR_CALL_FAILED(CLibrarianResponseType::UnregisterAllTypes()));
    static_cast<void>(KR_CALL_FAILED(CLibrarianRequestType::UnregisterAllTypes()));
    return true;
}

CQuillmoorLib::Scope::Scope()
{
    if (KR_CALL_FAILED(InitLibrary()))
    {
        // The program goes on; every request it receives then fails at its registry.
    }
}

CQuillmoorLib::Scope::~Scope()
{
    static_cast<void>(KR_CALL_FAILED(CleanupLibrary()));
}
