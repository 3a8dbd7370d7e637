/*
 * Fills the shared save step's hooks for a suspend. The status becomes SUSPENDING before the
 * pocket save starts, and success is reported as pocket_suspended, whose sending makes the server
 * exit.
 */
#include "quillmoor/pocketserver/CPocketOperSuspend.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocketserver/CPocketDispatchMsg_Saves.h"
#include "quillmoor/pocketserver/CPocketServer.h"

bool CPocketOperSuspend::BeforeSaveStarts()
{
    // If the status cannot be set, no save is started.
    if (KR_CALL_FAILED(m_pPocketServer->SetPocketStatus(POCKET_SERVER_STATUS_SUSPENDING)))
        return false;
    return true;
}

std::shared_ptr<CPocketDispatchMessage> CPocketOperSuspend::CreateSavedMessage(const CKRString& rStrPlayableHash,
                                                                               const CKRString& rStrPlayablePath)
{
    return CPocketDispatchMsg_PocketSuspended::Create(rStrPlayableHash, rStrPlayablePath);
}
