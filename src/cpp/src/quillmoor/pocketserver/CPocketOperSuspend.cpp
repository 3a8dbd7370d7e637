#include "quillmoor/pocketserver/CPocketOperSuspend.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocketOperSave.h"
#include "quillmoor/pocketserver/CPocketDispatchMsg_Saves.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/internal/PocketServerSave.h"

CPocketOperSuspend::~CPocketOperSuspend()
{
    if (m_pSaveOperation != nullptr)
        m_pSaveOperation->Release();
}

bool CPocketOperSuspend::Perform()
{
    if (KR_IS_NULL(m_pPocketServer))
        return false;
    if (m_pSaveOperation == nullptr)
    {
        if (KR_CALL_FAILED(m_pPocketServer->SetPocketStatus(POCKET_SERVER_STATUS_SUSPENDING)))
            return false;
        m_pSaveOperation = StartPocketServerSave(m_pPocketServer, -1);
        if (m_pSaveOperation == nullptr)
            return false;
        return true;
    }
    switch (m_pSaveOperation->GetStatus())
    {
    case OPER_STATUS_PENDING:
        return true;
    case OPER_STATUS_FINISHED:
    {
        // Once the peer has it, the server exits.
        std::shared_ptr<CPocketDispatchMsg_PocketSuspended> spMsg = CPocketDispatchMsg_PocketSuspended::Create(
            m_pSaveOperation->GetNewPlayableHash(), m_pSaveOperation->GetNewPlayablePath());
        if (KR_CREATION_FAILED(spMsg) || KR_CALL_FAILED(m_pPocketServer->SendDispatchMessage(spMsg)))
            return false;
        MarkFinished();
        return true;
    }
    case OPER_STATUS_FAILED:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to save pocket to be suspended.");
        return false;
    default:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unexpected save operation status %d.", static_cast<int>(m_pSaveOperation->GetStatus()));
        return false;
    }
}
