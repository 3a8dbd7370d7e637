/*
 * Keeps a petition's status and last poll time, and settles which of two threads hands it back.
 * The status moves under m_objStatusMutex. The poll time is an atomic count of seconds taken from
 * GetElapsedSeconds. The hand-back road is an atomic that only one compare-and-swap can move off
 * ROAD_OPEN.
 */
#include "quillmoor/librarian/CChangePetition.h"

#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"

std::int64_t GetElapsedSeconds()
{
    // A function-local static is initialised once even when both threads make the first call.
    static const IDisk::Clock::time_point s_timeStart = GetDisk().Now();
    // Counts from the first call anywhere in the process, so the first result is 0.
    return std::chrono::duration_cast<std::chrono::seconds>(GetDisk().Now() - s_timeStart).count();
}

// Starting the poll time at construction makes a never-polled petition count its time since last
// poll from its creation.
CChangePetition::CChangePetition(const CCWProductRef& rProductRef)
    : m_objProductRef(rProductRef), m_nLastPolled(static_cast<std::int32_t>(GetElapsedSeconds()))
{
}

CChangePetition::~CChangePetition() = default;

bool CChangePetition::UpdateStatus(const CChangePlanStatus& rStatus)
{
    std::lock_guard<std::mutex> lock(m_objStatusMutex);
    m_objStatus = rStatus;
    return true;
}

bool CChangePetition::GetStatus(CChangePlanStatus& rStatus)
{
    {
        std::lock_guard<std::mutex> lock(m_objStatusMutex);
        rStatus = m_objStatus;
    }
    // Stored after the lock is released; the atomic store needs no lock.
    m_nLastPolled = static_cast<std::int32_t>(GetElapsedSeconds());
    return true;
}

std::chrono::seconds CChangePetition::GetTimeSinceLastPoll() const
{
    return std::chrono::seconds(GetElapsedSeconds() - m_nLastPolled.load());
}

bool CChangePetition::ClaimForForget()
{
    Road eExpected = ROAD_OPEN;
    // Succeeds only from ROAD_OPEN. Once ClaimForTimeOut has moved the road, this sees
    // ROAD_HANDED_BACK and returns false, and the reverse holds in the same way.
    return m_eRoad.compare_exchange_strong(eExpected, ROAD_FORGOTTEN);
}

bool CChangePetition::ClaimForTimeOut()
{
    Road eExpected = ROAD_OPEN;
    return m_eRoad.compare_exchange_strong(eExpected, ROAD_HANDED_BACK);
}

void CChangePetition::PassProxyCredentials(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan,
                                           const CProxyCredentials& rProxyCredentials)
{
    if (!spChangePlan->NeedsProxyCredentials())
        return;
    // The failure is only reported: the petition still joins, and the plan keeps waiting.
    (void)KR_CALL_FAILED_NAMED(spChangePlan->SetProxyCredentials(rProxyCredentials),
                               "spChangePlan->SetProxyCredentials(m_objConnectData.GetProxyCredentials())");
}

std::shared_ptr<CLibrarianChangePlan> CChangePetition::Created(std::shared_ptr<CLibrarianChangePlan> spChangePlan)
{
    if (KR_CREATION_FAILED(spChangePlan))
        return {};
    return spChangePlan;
}
