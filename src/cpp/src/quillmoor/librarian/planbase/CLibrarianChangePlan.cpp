// The plan base's petitions and status: who is told what, and when a petition or the plan itself
// has timed out.

#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "krcommon/AddressForLog.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"

#include <vector>

namespace {

// Default client settings with only the network stack turned off; the constructor uses them when
// it is given no librarian to copy settings from.
CCWClientSettings WithoutNetworkStack()
{
    CCWClientSettings objSettings;
    objSettings.bUseNetworkStack = false;
    return objSettings;
}

} // namespace

// The idle clock starts at construction, so a plan that never gets a petition still times out once
// the plan time-out has passed since it was made.
CLibrarianChangePlan::CLibrarianChangePlan(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost, int nCWPort,
                                           const CKRString& rStrContentSrcDir)
    : m_pLibrarian(pLibrarian), m_timeLastPetitionRemoved(GetDisk().Now()),
      m_objCWClientSettings(pLibrarian != nullptr ? pLibrarian->GetCWClientSettings() : WithoutNetworkStack()),
      m_strCWHost(rStrCWHost),
      m_nCWPort(nCWPort), m_strContentSrcDir(rStrContentSrcDir)
{
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT " - Creating change plan.", AddressForLog(this));
}

CLibrarianChangePlan::~CLibrarianChangePlan()
{
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT " - Destroying change plan.", AddressForLog(this));
    StopWork();
}

bool CLibrarianChangePlan::Execute()
{
    return true;
}

int CLibrarianChangePlan::GetProductLoadFlags()
{
    return CProduct::LOAD_SAVES | CProduct::LOAD_CONTINUE_ON_ERROR;
}

// The petition gets the current status before it is stored. If that first update fails it is not
// added, so every stored petition has seen the status at least once.
bool CLibrarianChangePlan::AddPetition(IPlanPetition* pPetition)
{
    if (KR_HANDED_IN_NULL(pPetition))
        return false;
    if (KR_CALL_FAILED(pPetition->UpdateStatus(m_objStatus)))
        return false;
    m_setPetitions.insert(pPetition);
    return true;
}

bool CLibrarianChangePlan::RemovePetition(IPlanPetition* pPetition)
{
    if (KR_HANDED_IN_NULL(pPetition))
        return false;
    // Only an actual removal restarts the idle clock; removing an unknown or already removed
    // petition returns true and changes nothing.
    if (m_setPetitions.erase(pPetition) != 0)
        m_timeLastPetitionRemoved = GetDisk().Now();
    return true;
}

// A failure of one petition is logged and skipped, so the others are still updated; the result is
// always true.
bool CLibrarianChangePlan::UpdateStatusOfPetitions()
{
    for (IPlanPetition* pPetition : m_setPetitions)
    {
        if (KR_IS_NULL(pPetition))
            continue;
        (void)KR_CALL_FAILED(pPetition->UpdateStatus(m_objStatus));
    }
    return true;
}

bool CLibrarianChangePlan::IsTimedOut()
{
    // With no librarian the plan drops its petitions and counts as timed out at once.
    if (KR_IS_NULL(m_pLibrarian))
    {
        m_setPetitions.clear();
        return true;
    }
    const Duration tdPetitionTimeOut = m_pLibrarian->GetPetitionTimeOut();
    const Duration tdChangePlanTimeOut = m_pLibrarian->GetChangePlanTimeOut();
    // Timed-out petitions are gathered first and erased afterwards, because erasing from the set
    // inside the loop would invalidate the loop's iterator.
    std::vector<IPlanPetition*> vecTimedOut;
    for (IPlanPetition* pPetition : m_setPetitions)
    {
        if (KR_IS_NULL(pPetition))
            continue;
        if (pPetition->GetTimeSinceLastPoll() > tdPetitionTimeOut)
            vecTimedOut.push_back(pPetition);
    }
    for (IPlanPetition* pPetition : vecTimedOut)
    {
        m_setPetitions.erase(pPetition);
        (void)KR_CALL_FAILED(m_pLibrarian->OnPetitionTimedOut(pPetition));
        // Each drop restarts the idle clock. Example: petition time-out 30s, plan time-out 60s. A
        // petition left unpolled for 31s is dropped and the host is told. The plan reports itself
        // timed out only after more than 60 further seconds with no petitions.
        m_timeLastPetitionRemoved = GetDisk().Now();
    }
    if (!m_setPetitions.empty())
        return false;
    // An idle time-out of 0 or less keeps the plan for the life of the process.
    if (tdChangePlanTimeOut <= Duration::zero())
        return false;
    return GetDisk().Now() - m_timeLastPetitionRemoved > tdChangePlanTimeOut;
}

// Tells the host about every petition, then clears the set. Unlike IsTimedOut it leaves the idle
// clock alone and does not decide whether the plan itself has timed out.
bool CLibrarianChangePlan::ForceTimeOut()
{
    if (m_pLibrarian != nullptr)
    {
        for (IPlanPetition* pPetition : m_setPetitions)
            (void)KR_CALL_FAILED(m_pLibrarian->OnPetitionTimedOut(pPetition));
    }
    m_setPetitions.clear();
    return true;
}

bool CLibrarianChangePlan::SetStatus(const CChangePlanStatus& rStatus)
{
    // Logging and any Reset happen before the new status replaces the old one, so the state is
    // compared against the previous one.
    NoteStateChange(rStatus.GetState());
    m_objStatus = rStatus;
    return true;
}

bool CLibrarianChangePlan::SetStatus(ChangeState eState)
{
    return SetStatus(CChangePlanStatus(eState));
}

// Changes only the state and keeps the rest of the status, whereas SetStatus replaces the whole
// status.
bool CLibrarianChangePlan::UpdateChangeState(ChangeState eState)
{
    NoteStateChange(eState);
    m_objStatus.SetState(eState);
    return true;
}

void CLibrarianChangePlan::NoteStateChange(ChangeState eState)
{
    if (eState != m_objStatus.GetState())
    {
        KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT ": %s ==> %s", AddressForLog(this),
               CChangePlanStatus::ConvertChangeStateToString(m_objStatus.GetState()).c_str(),
               CChangePlanStatus::ConvertChangeStateToString(eState).c_str());
    }
    // UNKNOWN calls Reset even when the state already was UNKNOWN, because this check is outside
    // the test for a change.
    if (eState == CHANGE_STATE_UNKNOWN)
        Reset();
}

ChangeState CLibrarianChangePlan::GetChangeState() const
{
    return m_objStatus.GetState();
}
