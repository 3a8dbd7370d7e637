/*
 * Fills the shared save step's hooks for a plain save: pocket_saving is announced once the pocket
 * save has started, and success is reported as pocket_saved.
 */
#include "quillmoor/pocketserver/CPocketOperSavePocketServer.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocketserver/CPocketDispatchMsg_Saves.h"
#include "quillmoor/pocketserver/CPocketServer.h"

bool CPocketOperSavePocketServer::AfterSaveStarted()
{
    // A failed send of the announcement ends the operation.
    if (KR_CALL_FAILED(m_pPocketServer->SendDispatchMessage(CPocketDispatchMsg_PocketSaving::Create())))
        return false;
    return true;
}

std::shared_ptr<CPocketDispatchMessage>
CPocketOperSavePocketServer::CreateSavedMessage(const CKRString& rStrPlayableHash, const CKRString& rStrPlayablePath)
{
    return CPocketDispatchMsg_PocketSaved::Create(rStrPlayableHash, rStrPlayablePath);
}
