/*
 * Implements the recording librarian. Every slot takes m_mutex, builds a Call and passes it to
 * Record, which stamps the time, appends it and reports whether the slot is set to fail. Petitions
 * go through Petition, which hands out consecutive tokens. Status requests draw on the scripted
 * statuses. Tests read the record through GetCalls copies, so they never hold references into
 * state a petition thread is changing.
 */
#include "support/CRecordingLibrarian.h"

#include "krcommon/Verify.h"
#include "quillmoor/model/CSavePlayableDesc.h"
#include "quillmoor/protocol/CCWProductRef.h"

void CRecordingLibrarian::SetFailing(const std::string& strSlot, bool bFailing)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The failing slots form a set, so marking a slot twice is harmless, and clearing an unmarked
    // slot does nothing.
    if (bFailing)
        m_setFailing.insert(strSlot);
    else
        m_setFailing.erase(strSlot);
}

void CRecordingLibrarian::ScriptStatuses(std::vector<CChangePlanStatus> vecStatuses)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // This replaces whatever is left of an earlier script rather than appending to it. An empty
    // vector leaves the last status handed out in place.
    m_dequeStatuses.assign(vecStatuses.begin(), vecStatuses.end());
}

void CRecordingLibrarian::SetWillQuit(bool bWillQuit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bWillQuit = bWillQuit;
}

std::vector<CRecordingLibrarian::Call> CRecordingLibrarian::GetCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy is returned under the lock, so callers may keep it while calls continue.
    return m_vecCalls;
}

std::vector<CRecordingLibrarian::Call> CRecordingLibrarian::GetCalls(const std::string& strSlot) const
{
    std::vector<Call> vecCalls;
    // The filter runs on a copy, so the lock is not held during the loop.
    for (const Call& call : GetCalls())
    {
        if (call.strSlot == strSlot)
            vecCalls.push_back(call);
    }
    return vecCalls;
}

// The caller must already hold m_mutex. A call to a failing slot is still recorded, so tests can
// count attempts that returned false.
bool CRecordingLibrarian::Record(Call call)
{
    call.time = GetDisk().Now();
    const bool bAnswers = m_setFailing.count(call.strSlot) == 0;
    m_vecCalls.push_back(std::move(call));
    return bAnswers;
}

bool CRecordingLibrarian::Petition(std::int32_t* pnPetitionToken, Call call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (KR_HANDED_IN_NULL(pnPetitionToken))
        return false;
    // The token is written into the call before Record runs. A failed petition therefore records
    // the token it would have had, and the counter does not advance.
    call.nToken = m_nNextToken;
    if (!Record(std::move(call)))
        return false;
    *pnPetitionToken = m_nNextToken++;
    return true;
}

bool CRecordingLibrarian::PetitionStatusOfInstallCWProductRef(std::int32_t* pnPetitionToken,
                                                              const CCWProductRef& rProductRef,
                                                              const CCWConnectData& rCWConnectData)
{
    // The -1 here is replaced by Petition with the token being handed out.
    return Petition(pnPetitionToken,
                    {"PetitionStatusOfInstallCWProductRef", -1, rProductRef.ToString().ToStdString(), false,
                     rCWConnectData, {}});
}

bool CRecordingLibrarian::PetitionAuthorizeInstallCWProductRef(std::int32_t* pnPetitionToken,
                                                               const CCWProductRef& rProductRef,
                                                               const CCWConnectData& rCWConnectData,
                                                               bool bForceUpdate)
{
    return Petition(pnPetitionToken,
                    {"PetitionAuthorizeInstallCWProductRef", -1, rProductRef.ToString().ToStdString(), bForceUpdate,
                     rCWConnectData, {}});
}

bool CRecordingLibrarian::PetitionStatusOfRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                                        const CCWConnectData& rCWConnectData)
{
    return Petition(pnPetitionToken,
                    {"PetitionStatusOfRepairProduct", -1, rStrProduct.ToStdString(), false, rCWConnectData, {}});
}

bool CRecordingLibrarian::PetitionAuthorizeRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                                         const CCWConnectData& rCWConnectData)
{
    return Petition(pnPetitionToken,
                    {"PetitionAuthorizeRepairProduct", -1, rStrProduct.ToStdString(), false, rCWConnectData, {}});
}

bool CRecordingLibrarian::PetitionPlayCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                                   const CCWConnectData& rCWConnectData)
{
    return Petition(pnPetitionToken, {"PetitionPlayCWProductRef", -1, rProductRef.ToString().ToStdString(), false,
                                      rCWConnectData, {}});
}

bool CRecordingLibrarian::PetitionAddSavePlayable(std::int32_t* pnPetitionToken,
                                                  const CSavePlayableDesc& rSavePlayableDesc)
{
    // Saves carry no connect data, so the default-constructed one is recorded.
    return Petition(pnPetitionToken, {"PetitionAddSavePlayable", -1,
                                      rSavePlayableDesc.GetPlayableDesc().ToString().ToStdString(), false, {}, {}});
}

bool CRecordingLibrarian::PetitionAuthorizeInstallLocalArchives(std::int32_t* pnPetitionToken,
                                                                const CKRString& rStrArchivesDir,
                                                                bool bForceWipeContent)
{
    return Petition(pnPetitionToken, {"PetitionAuthorizeInstallLocalArchives", -1, rStrArchivesDir.ToStdString(),
                                      bForceWipeContent, {}, {}});
}

bool CRecordingLibrarian::RequestPetitionStatus(std::int32_t nPetitionToken, CChangePlanStatus* pStatus)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null status pointer fails before the call is recorded.
    if (KR_HANDED_IN_NULL(pStatus))
        return false;
    if (!Record({"RequestPetitionStatus", nPetitionToken, {}, false, {}, {}}))
        return false;
    // With statuses A and B scripted, three requests get A, B and B. Before any script, the
    // default-constructed status is returned.
    if (!m_dequeStatuses.empty())
    {
        m_objLastStatus = m_dequeStatuses.front();
        m_dequeStatuses.pop_front();
    }
    *pStatus = m_objLastStatus;
    return true;
}

bool CRecordingLibrarian::RequestPetitionForget(std::int32_t nPetitionToken)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Record({"RequestPetitionForget", nPetitionToken, {}, false, {}, {}});
}

bool CRecordingLibrarian::RequestQuit(bool* pbWillQuit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A refused quit leaves pbWillQuit unwritten.
    if (!Record({"RequestQuit", -1, {}, false, {}, {}}))
        return false;
    if (pbWillQuit != nullptr)
        *pbWillQuit = m_bWillQuit;
    return true;
}
