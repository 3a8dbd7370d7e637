#pragma once
// One client's standing request to the librarian. Made and deleted on the listen thread, joined
// to its change plan on the main loop; the plan copies its status in under the status lock, and
// every status read by the client marks the petition as polled.

#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CChangePlanStatus.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

class CContentLibrarian;
class CLibrarianChangePlan;

// Whole seconds since the first call in this process, on the clock time-outs are measured on.
std::int64_t GetElapsedSeconds();

class CChangePetition
{
public:
    explicit CChangePetition(const CCWProductRef& rProductRef);
    virtual ~CChangePetition();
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

    bool UpdateStatus(const CChangePlanStatus& rStatus);
    // Copies the status out and marks the petition as polled now.
    bool GetStatus(CChangePlanStatus& rStatus);
    std::chrono::seconds GetTimeSinceLastPoll() const;

    // Set by the main loop before it gives the petition back, so that a forget request arriving
    // before the listen thread deletes it never sends it round a second time.
    void MarkHandedBack() { m_bHandedBack = true; }
    bool IsHandedBack() const { return m_bHandedBack; }

private:
    std::int32_t m_nToken = -1;
    CCWProductRef m_objProductRef;
    std::mutex m_objStatusMutex;
    CChangePlanStatus m_objStatus;
    std::atomic<std::int32_t> m_nLastPolled;
    std::atomic<bool> m_bHandedBack {false};
};
