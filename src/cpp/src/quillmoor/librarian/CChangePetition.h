#pragma once
// One client's standing request to the librarian. Made and deleted on the listen thread, joined
// to its change plan on the main loop; the plan copies its status in under the status lock, and
// every status read by the client marks the petition as polled.

#include "quillmoor/protocol/CCWProductRef.h"
#include "krcommon/AddressForLog.h"
#include "quillmoor/librarian/planbase/IPlanPetition.h"
#include "quillmoor/protocol/CChangePlanStatus.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

class CContentLibrarian;
class CLibrarianChangePlan;
class CProxyCredentials;


// Whole seconds since the first call in this process, on the clock time-outs are measured on.
std::int64_t GetElapsedSeconds();

class CChangePetition : public IPlanPetition
{
public:
    explicit CChangePetition(const CCWProductRef& rProductRef);
    ~CChangePetition() override;
    CChangePetition(const CChangePetition&) = delete;
    CChangePetition& operator=(const CChangePetition&) = delete;

    // The index of the librarian's plan map this petition's plans live in.
    virtual int GetChangePlanType() const = 0;
    virtual std::shared_ptr<CLibrarianChangePlan> CreateChangePlan(CContentLibrarian* pLibrarian) = 0;
    // Called every time the petition joins a plan, new or existing.
    virtual bool UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan) = 0;

    void SetToken(std::int32_t nToken) { m_nToken = nToken; }
    std::int32_t GetToken() const { return m_nToken; }
    const CCWProductRef& GetProductRef() const { return m_objProductRef; }

    bool UpdateStatus(const CChangePlanStatus& rStatus) override;
    // Copies the status out and marks the petition as polled now.
    bool GetStatus(CChangePlanStatus& rStatus);
    std::chrono::seconds GetTimeSinceLastPoll() const override;

    // The road back to the listen thread is taken once. A forget request (listen thread) and a
    // hand-back by the main loop (time-out, forced time-out, failed join) race for it; the loser
    // leaves the petition alone, so it is never handed back twice nor used after its deletion.
    // Listen thread: true when the petition is now forgotten and must go to the main loop.
    bool ClaimForForget();
    // Main loop: true when the petition is now handed back and must go onto the timed-out queue;
    // false when a forget request got there first (the forgotten road hands it back).
    bool ClaimForTimeOut();
    // Main loop: a forgotten petition, removed from its plan, is handed back.
    void MarkForgottenHandedBack() { m_eRoad = ROAD_HANDED_BACK; }

protected:
    // A plan waiting for its proxy's credentials gets the ones this petition carries.
    static void PassProxyCredentials(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan,
                                     const CProxyCredentials& rProxyCredentials);
    // The plan a kind's Create gave, with a failed creation reported.
    static std::shared_ptr<CLibrarianChangePlan> Created(std::shared_ptr<CLibrarianChangePlan> spChangePlan);

private:
    std::int32_t m_nToken = -1;
    CCWProductRef m_objProductRef;
    std::mutex m_objStatusMutex;
    CChangePlanStatus m_objStatus;
    std::atomic<std::int32_t> m_nLastPolled;
    enum Road : int
    {
        ROAD_OPEN = 0,
        ROAD_FORGOTTEN = 1,
        ROAD_HANDED_BACK = 2,
    };
    std::atomic<Road> m_eRoad {ROAD_OPEN};
};
