#pragma once
// A librarian that records every call and answers from a script: petitions get tokens 0, 1,
// 2... unless their slot is set to fail; status requests get the scripted statuses in order,
// then the last one again. Safe to call from a petition thread while a test reads it.

#include "krcommon/platform/Disk.h"
#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianBase.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CRecordingLibrarian : public CLibrarianBase
{
public:
    struct Call
    {
        std::string strSlot;       // the operation's name, as "RequestPetitionStatus"
        std::int32_t nToken = -1;  // the token asked about, or the one handed out
        std::string strText;       // the reference's, product's, save's or folder's text
        bool bFlag = false;        // force update or force wipe
        CCWConnectData objConnectData;
        IDisk::Clock::time_point time;
    };

    // Slots named here return false.
    void SetFailing(const std::string& strSlot, bool bFailing);
    // Each status request takes the next; the last one stays.
    void ScriptStatuses(std::vector<CChangePlanStatus> vecStatuses);
    void SetWillQuit(bool bWillQuit);

    std::vector<Call> GetCalls() const;
    // The calls of one slot, in order.
    std::vector<Call> GetCalls(const std::string& strSlot) const;
    std::size_t CountCalls(const std::string& strSlot) const { return GetCalls(strSlot).size(); }

    bool PetitionStatusOfInstallCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                             const CCWConnectData& rCWConnectData) override;
    bool PetitionAuthorizeInstallCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                              const CCWConnectData& rCWConnectData, bool bForceUpdate) override;
    bool PetitionStatusOfRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                       const CCWConnectData& rCWConnectData) override;
    bool PetitionAuthorizeRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                        const CCWConnectData& rCWConnectData) override;
    bool PetitionPlayCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                  const CCWConnectData& rCWConnectData) override;
    bool PetitionAddSavePlayable(std::int32_t* pnPetitionToken, const CSavePlayableDesc& rSavePlayableDesc) override;
    bool PetitionAuthorizeInstallLocalArchives(std::int32_t* pnPetitionToken, const CKRString& rStrArchivesDir,
                                               bool bForceWipeContent) override;
    bool RequestPetitionStatus(std::int32_t nPetitionToken, CChangePlanStatus* pStatus) override;
    bool RequestPetitionForget(std::int32_t nPetitionToken) override;
    bool RequestQuit(bool* pbWillQuit) override;
    bool GatewayThreadUpdate() override { return true; }
    bool MainThreadUpdate() override { return true; }

private:
    // Records the call; true when the slot answers.
    bool Record(Call call);
    bool Petition(std::int32_t* pnPetitionToken, Call call);

    mutable std::mutex m_mutex;
    std::set<std::string> m_setFailing;
    std::deque<CChangePlanStatus> m_dequeStatuses;
    CChangePlanStatus m_objLastStatus;
    bool m_bWillQuit = false;
    std::int32_t m_nNextToken = 0;
    std::vector<Call> m_vecCalls;
};
