// The way saves and a stop meet: a save begins only while no stop is under way, and a stop
// lets the saves under way end (and be reported) before the game server stops; what a save
// given up wrote is rescued only after.

#include "quillmoor/pocketserver/CPocketServer.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocketOperSave.h"

#include <utility>

bool CPocketServer::BeginServerSave()
{
    std::lock_guard<std::mutex> lock(m_mutexSaves);
    if (m_bSavesClosed)
    {
        KR_LOG(QUILLMOOR, LVL_WARN, "No save begins: the pocket server is stopping.");
        return false;
    }
    ++m_nSavesUnderWay;
    return true;
}

void CPocketServer::EndServerSave()
{
    {
        std::lock_guard<std::mutex> lock(m_mutexSaves);
        --m_nSavesUnderWay;
    }
    m_conditionSaves.notify_all();
}

void CPocketServer::EndSavesForStop()
{
    std::unique_lock<std::mutex> lock(m_mutexSaves);
    m_bSavesClosed = true;
    const auto fnEnded = [this] { return m_nSavesUnderWay == 0; };
    if (m_conditionSaves.wait_for(lock, SAVE_END_WAIT, fnEnded))
        return;
    // A game that never ends its save must not hold the stop: the save is given up, and what it
    // wrote goes where a failed save's files go, not among the saves, once the game is stopped.
    KR_LOG(QUILLMOOR, LVL_ERROR, "A save still under way after %lld seconds is given up: the pocket server stops.",
           static_cast<long long>(SAVE_END_WAIT.count()));
    m_bSavesAbandoned.store(true);
    if (!m_conditionSaves.wait_for(lock, ABANDONED_SAVE_END_WAIT, fnEnded))
        KR_LOG(QUILLMOOR, LVL_ERROR, "A save given up has not ended; the pocket server stops without it.");
}

void CPocketServer::KeepGivenUpSave(COwnerHandle<CPocketOperSave> spSave)
{
    if (!spSave)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutexSaves);
        if (!m_bGivenUpSavesRescued)
        {
            m_vecGivenUpSaves.push_back(std::move(spSave));
            return;
        }
    }
    // The stop is past its rescue: the game server is done with the folder already.
    static_cast<void>(KR_CALL_FAILED_NAMED(spSave->RescueGivenUpSave(), "spSave->RescueGivenUpSave()"));
}

void CPocketServer::RescueGivenUpSaves()
{
    std::vector<COwnerHandle<CPocketOperSave>> vecSaves;
    {
        std::lock_guard<std::mutex> lock(m_mutexSaves);
        m_bGivenUpSavesRescued = true;
        vecSaves.swap(m_vecGivenUpSaves);
    }
    for (const COwnerHandle<CPocketOperSave>& spSave : vecSaves)
        static_cast<void>(KR_CALL_FAILED_NAMED(spSave->RescueGivenUpSave(), "spSave->RescueGivenUpSave()"));
}
