/*
 * The first WriteSavePlayable call builds the save description and files one AddSavePlayable
 * petition, keeping its token. Later calls poll that petition, at most once per STATUS_PERIOD,
 * until a finished state copies the new playable's hash and path and marks the operation finished.
 * A set librarian pointer means the petition step is done.
 */
#include "quillmoor/pocket/CPocketOperSaveInContentWarehouse.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianBase.h"

CPocketOperSaveInContentWarehouse::~CPocketOperSaveInContentWarehouse()
{
    m_spLibrarian.reset();
    m_objSavePlayableDesc = CSavePlayableDesc();
}

bool CPocketOperSaveInContentWarehouse::GenerateSaveLayerDir(CKRString& rStrTempSaveLayer)
{
    return GenerateSaveLayerDirInContentDir(rStrTempSaveLayer);
}

bool CPocketOperSaveInContentWarehouse::InitLibrarianAndDesc()
{
    // Refuses a second run, because a librarian already held means the petition was already filed.
    if (KR_IS_FALSE(m_spLibrarian == 0) || KR_IS_NULL(m_spPocket))
        return false;
    std::shared_ptr<CPlayable> spPlayable;
    if (!MakeSavePlayableDesc(CProduct::LOAD_MODS | CProduct::LOAD_SAVES,
                              "spProduct->LoadProduct(CProduct::LOAD_MODS | CProduct::LOAD_SAVES)",
                              m_objSavePlayableDesc, spPlayable))
        return false;
    // The librarian is taken only after the description succeeds, so a failed description leaves
    // the pointer empty and no petition filed.
    m_spLibrarian = m_spPocket->GetLibrarian();
    return !KR_IS_NULL(m_spLibrarian);
}

bool CPocketOperSaveInContentWarehouse::WriteSavePlayable()
{
    if (KR_IS_NULL(m_spPocket))
        return false;
    if (!m_spLibrarian)
    {
        if (KR_CALL_FAILED(InitLibrarianAndDesc()) || KR_IS_NULL(m_spLibrarian))
            return false;
        if (KR_CALL_FAILED(m_spLibrarian->PetitionAddSavePlayable(&m_nPetitionToken, m_objSavePlayableDesc)))
            return false;
    }
    // Asked once a period, not once a turn, so a queue of waiting operations does not spin the
    // librarian.
    const IDisk::Clock::time_point timeNow = GetDisk().Now();
    // With a 1000 ms period and a request at 0 ms, a turn at 400 ms returns true without asking,
    // and a turn at 1000 ms asks again. An empty optional lets the first request go out at once.
    if (m_optLastStatusRequest && timeNow - *m_optLastStatusRequest < STATUS_PERIOD)
        return true;
    m_optLastStatusRequest = timeNow;
    CChangePlanStatus objStatus;
    if (KR_CALL_FAILED(m_spLibrarian->RequestPetitionStatus(m_nPetitionToken, &objStatus)))
        return false;
    switch (objStatus.GetState())
    {
    case CHANGE_STATE_FINISHED:
        // The results first: the creator reads them once it sees the status finished.
        m_strNewPlayableHash = objStatus.GetNewPlayableHash();
        m_strNewPlayablePath = objStatus.GetNewPlayablePath();
        MarkFinished();
        return true;
    // Not settled yet: true keeps the operation waiting for a later turn.
    case CHANGE_STATE_UNKNOWN:
    case CHANGE_STATE_IN_PROGRESS:
        return true;
    default:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unexpected change state %s for add save playable request.",
               CChangePlanStatus::ConvertChangeStateToString(objStatus.GetState()).c_str());
        return false;
    }
}
