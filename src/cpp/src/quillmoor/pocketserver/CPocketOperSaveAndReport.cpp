#include "quillmoor/pocketserver/CPocketOperSaveAndReport.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocketOperSave.h"
#include "quillmoor/pocketserver/CPocketDispatchMessage.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/internal/PocketServerSave.h"

#include <utility>

CPocketOperSaveAndReport::~CPocketOperSaveAndReport() = default;

void CPocketOperSaveAndReport::MarkFinished()
{
    CQuillmoorOperation::MarkFinished();
    EndOnServer();
}

void CPocketOperSaveAndReport::MarkFailed()
{
    CQuillmoorOperation::MarkFailed();
    // A save the stop gave up leaves its folder to the stop, which is waiting for this save to
    // end: handed over before the count drops, so the stop finds it.
    if (m_spSaveOperation && m_bBegunOnServer && m_pPocketServer != nullptr && m_pPocketServer->AreSavesAbandoned())
        m_pPocketServer->KeepGivenUpSave(std::move(m_spSaveOperation));
    EndOnServer();
}

void CPocketOperSaveAndReport::EndOnServer()
{
    if (!m_bBegunOnServer || m_pPocketServer == nullptr)
        return;
    m_bBegunOnServer = false;
    m_pPocketServer->EndServerSave();
}

bool CPocketOperSaveAndReport::Perform()
{
    if (KR_IS_NULL(m_pPocketServer))
        return false;
    // A stop gave the save up: the pocket save ends on its next turn without landing.
    if (m_spSaveOperation && m_pPocketServer->AreSavesAbandoned())
        m_spSaveOperation->Abandon();
    return PerformStep();
}

bool CPocketOperSaveAndReport::PerformStep()
{
    if (!m_spSaveOperation)
    {
        // Nothing is said or set for a save that a stop keeps from beginning.
        if (!m_bBegunOnServer && !m_pPocketServer->BeginServerSave())
            return false;
        m_bBegunOnServer = true;
        if (!BeforeSaveStarts())
            return false;
        // The first turn starts the save behind this operation on the same queue.
        m_spSaveOperation = StartPocketServerSave(m_pPocketServer, m_nSaveID);
        if (!m_spSaveOperation)
            return false;
        return AfterSaveStarted();
    }
    switch (m_spSaveOperation->GetStatus())
    {
    case OPER_STATUS_PENDING:
        return true;
    case OPER_STATUS_FINISHED:
    {
        std::shared_ptr<CPocketDispatchMessage> spMsg =
            CreateSavedMessage(m_spSaveOperation->GetNewPlayableHash(), m_spSaveOperation->GetNewPlayablePath());
        if (KR_CREATION_FAILED(spMsg) || KR_CALL_FAILED(m_pPocketServer->SendDispatchMessage(spMsg)))
            return false;
        MarkFinished();
        return true;
    }
    case OPER_STATUS_FAILED:
        KR_LOG(QUILLMOOR, LVL_ERROR, "%s", m_szFailedText);
        return false;
    default:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unexpected save operation status %d.",
               static_cast<int>(m_spSaveOperation->GetStatus()));
        return false;
    }
}
