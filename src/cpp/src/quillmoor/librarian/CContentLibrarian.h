#pragma once
// The librarian service of the librarian program. The listen thread runs the petition, status,
// forget and quit slots and alone owns and deletes petitions; the main loop joins petitions to
// change plans and steps the plans. Petitions cross between the two threads only through the
// three locked queues.

#include "krcommon/CKRString.h"
#include "quillmoor/librarian/CLibrarianSettings.h"
#include "quillmoor/librarian/planbase/IChangePlanHost.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "quillmoor/services/CContentLocator.h"
#include "quillmoor/services/CLockedQueue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>

class CChangePetition;
class CLibrarianChangePlan;
class CLibrarianProduct;

class CContentLibrarian : public CLibrarianBase, public IChangePlanHost
{
public:
    using Duration = std::chrono::microseconds;
    using PlanMap = std::unordered_map<CCWProductRef, std::shared_ptr<CLibrarianChangePlan>>;

    static constexpr int CHANGE_PLAN_TYPE_COUNT = 5;
    // Tokens are boot-clock milliseconds taken modulo this, so they stay non-negative 32-bit values.
    static constexpr std::int64_t PETITION_TOKEN_MODULUS = std::int64_t(1) << 31;
    static constexpr Duration MAIN_PASS_MIN_DURATION = CLibrarianSettings().tdMainPassMin;

    static std::shared_ptr<CContentLibrarian> Create(const CContentLocator& rLocator,
                                                     const CLibrarianSettings& rSettings = CLibrarianSettings());

    explicit CContentLibrarian(const CContentLocator& rLocator, const CLibrarianSettings& rSettings = CLibrarianSettings());
    ~CContentLibrarian() override;
    CContentLibrarian(const CContentLibrarian&) = delete;
    CContentLibrarian& operator=(const CContentLibrarian&) = delete;

    bool MakeRequest(const std::shared_ptr<CLibrarianRequest>& spRequest, CKRString* pStrError = nullptr) override;

    // Listen thread.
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
    bool GatewayThreadUpdate() override;

    // Main loop.
    bool MainThreadUpdate() override;

    // The petition entry every petition slot goes through; takes ownership of pPetition (it is
    // deleted when refused). Public so tests can add petitions of their own kinds.
    bool AddPetition(std::int32_t* pnPetitionToken, CChangePetition* pPetition);

    // Main loop: the shared librarian product of that name, loaded when no plan holds it; false
    // (and an empty pointer) when it cannot be loaded.
    bool LoadProduct(std::shared_ptr<CLibrarianProduct>& rSpLibrarianProduct, const CKRString& rStrProduct,
                     unsigned uiFlags) override;
    bool ReportFatalError(const CKRString& rStrError) override;
    // A petition the plans served is always one of the librarian's own.
    bool OnPetitionTimedOut(IPlanPetition* pPetition) override;

    bool HasFatalError() const { return m_bFatalError; }
    bool IsQuitting() const { return m_bQuitting; }

    // Main loop: a time-out changed while the librarian runs.
    void SetPetitionTimeOut(Duration tdTimeOut) { m_objSettings.tdPetitionTimeOut = tdTimeOut; }
    void SetChangePlanTimeOut(Duration tdTimeOut) { m_objSettings.tdChangePlanTimeOut = tdTimeOut; }
    Duration GetPetitionTimeOut() const override { return m_objSettings.tdPetitionTimeOut; }
    Duration GetChangePlanTimeOut() const override { return m_objSettings.tdChangePlanTimeOut; }
    const CLibrarianSettings& GetSettings() const { return m_objSettings; }
    const CCWClientSettings& GetCWClientSettings() const override { return m_objSettings.objCWClient; }

    const CContentLocator& GetContentLocator() const override { return m_objContentLocator; }
    bool GetUseNetworkStack() const { return m_objSettings.objCWClient.bUseNetworkStack; }
    bool GetRequestChunkAddresses() const { return m_objSettings.objCWClient.bRequestChunkAddresses; }

    // The plans of one kind, for tests that look at what the main loop made.
    const PlanMap& GetChangePlans(int nChangePlanType) const { return m_arrChangePlans.at(nChangePlanType); }

private:
    // Listen thread: the token of the next petition, waiting for the boot clock to reach it.
    bool TakePetitionToken(std::int32_t* pnPetitionToken);
    bool ProcessNewPetitions();
    bool ProcessNewPetition(CChangePetition* pPetition);
    bool ProcessForgottenPetitions();
    bool ProcessForgottenPetition(CChangePetition* pPetition);
    bool ExecuteChangePlans();
    bool ProcessTimedOutPetitions();
    // The plan map of the petition's kind, and its entry for the petition's key (end() when there
    // is none or its plan is missing). The petition's kind must be a valid index.
    PlanMap::iterator FindChangePlan(CChangePetition* pPetition, PlanMap*& rpMap);
    // Main loop: sends a petition back to the listen thread unless a forget request took it.
    void HandBack(CChangePetition* pPetition);

    CContentLocator m_objContentLocator;
    CLibrarianSettings m_objSettings;
    std::atomic<bool> m_bFatalError {false};
    std::atomic<bool> m_bQuitting {false};
    std::unordered_map<CKRString, std::weak_ptr<CLibrarianProduct>> m_mapLibrarianProducts;
    // The least boot-clock millisecond the next token may be taken at, unwrapped (the token is
    // it modulo PETITION_TOKEN_MODULUS), so the order holds across the wrap.
    std::int64_t m_nNextPetitionToken = 0;
    // The one owner of every petition, on the listen thread: a petition is deleted when it leaves
    // this map (once it came back from the main loop) or with the librarian. Declared before the
    // table, the queues and the plans, which only point at petitions.
    std::unordered_map<CChangePetition*, std::unique_ptr<CChangePetition>> m_mapOwnedPetitions;
    std::unordered_map<std::int32_t, CChangePetition*> m_mapPetitions;
    CLockedQueue<CChangePetition*> m_queueNewPetitions;
    CLockedQueue<CChangePetition*> m_queueForgottenPetitions;
    CLockedQueue<CChangePetition*> m_queueTimedOutPetitions;
    std::array<PlanMap, CHANGE_PLAN_TYPE_COUNT> m_arrChangePlans;
};
