#include "quillmoor/pocketserver/internal/PocketServerSave.h"

#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketOperSave.h"
#include "quillmoor/pocketserver/CPocketServer.h"

COwnerHandle<CPocketOperSave> StartPocketServerSave(CPocketServer* pPocketServer, std::int32_t nSaveID)
{
    // The queue is used through the server: this runs on the queue's own worker.
    CRefPtr<CPocket> spPocket = pPocketServer->GetPocket();
    if (KR_IS_NULL_NAMED(pPocketServer->HasOperationQueue(), "spOperQueue") || KR_IS_NULL(spPocket))
        return {};
    const CKRString strPocketID = spPocket->GetPocketId();
    if (KR_IS_FALSE(!strPocketID.empty()))
        return {};
    KR_LOG(QUILLMOOR, LVL_INFO, "Starting save with pocket ID '%s'", PeerTextForLog(strPocketID.View()).c_str());
    // Saved as a plain save named after the pocket, with no auto-saves pruned.
    COwnerHandle<CPocketOperSave> m_pSaveOperation(
        CPocketOperSave::Create(spPocket, PLAYABLE_TYPE_SAVE, strPocketID, CKRString(), nSaveID, 0));
    if (KR_CREATION_FAILED(m_pSaveOperation))
        return {};
    if (KR_CALL_FAILED_NAMED(pPocketServer->QueueOperation(m_pSaveOperation.Get(), false),
                             "spOperQueue->QueueOperation(m_pSaveOperation)"))
        return {};
    return m_pSaveOperation;
}
