/*
 * Defines the change plan's constructor and the rest of its members with fixed results. The
 * constructor keeps the librarian pointer, the warehouse host and port and the content source
 * folder, and stamps the last petition removal with the disk clock's current time. Of the other
 * members, only GetChangeState reads plan state, through the status object. Each of the rest
 * returns a constant without reading its arguments, so calling it changes nothing.
 */
#include "quillmoor/librarian/plans/CLibrarianChangePlan.h"

#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"
#include "quillmoor/librarian/layers/CLibrarianProduct.h"
#include "quillmoor/model/CProduct.h"

// Not yet built: a plan does nothing.

CLibrarianChangePlan::CLibrarianChangePlan(CContentLibrarian* pLibrarian, const CKRString& rStrCWHost, int nCWPort,
                                           const CKRString& rStrContentSrcDir)
    : m_pLibrarian(pLibrarian), m_timeLastPetitionRemoved(GetDisk().Now()), m_strCWHost(rStrCWHost), m_nCWPort(nCWPort),
      m_strContentSrcDir(rStrContentSrcDir)
{
}

CLibrarianChangePlan::~CLibrarianChangePlan() = default;

bool CLibrarianChangePlan::Execute()
{
    return true;
}
// Both load flags are combined into one bitmask for callers that load a product through this plan.
int CLibrarianChangePlan::GetProductLoadFlags()
{
    return CProduct::LOAD_SAVES | CProduct::LOAD_CONTINUE_ON_ERROR;
}
// Every petition is refused, null included, since the argument is never read.
bool CLibrarianChangePlan::AddPetition(CChangePetition*)
{
    return false;
}
bool CLibrarianChangePlan::RemovePetition(CChangePetition*)
{
    return false;
}
bool CLibrarianChangePlan::UpdateStatusOfPetitions()
{
    return true;
}
bool CLibrarianChangePlan::IsTimedOut()
{
    return false;
}
bool CLibrarianChangePlan::ForceTimeOut()
{
    return true;
}
// An empty pointer, so callers get no warehouse client to talk through.
std::shared_ptr<CContentWarehouseClient> CLibrarianChangePlan::GetCWClient()
{
    return {};
}
bool CLibrarianChangePlan::NeedsProxyCredentials() const
{
    return false;
}
bool CLibrarianChangePlan::UpdateProxyAuthStatus()
{
    return true;
}
bool CLibrarianChangePlan::SetProxyCredentials(const CProxyCredentials&)
{
    return false;
}
bool CLibrarianChangePlan::LoadLibrarianProduct(const CKRString&)
{
    return false;
}
bool CLibrarianChangePlan::DoLoadLibrarianProduct(const CKRString&, int)
{
    return false;
}
bool CLibrarianChangePlan::SetCWProduct(const std::shared_ptr<CProduct>&)
{
    return false;
}
// Refuses the operation and never reads it, null included.
bool CLibrarianChangePlan::QueueDiskOperation(CQuillmoorOperation*)
{
    return false;
}
bool CLibrarianChangePlan::SetStatus(const CChangePlanStatus&)
{
    return true;
}
bool CLibrarianChangePlan::SetStatus(ChangeState)
{
    return true;
}
bool CLibrarianChangePlan::UpdateChangeState(ChangeState)
{
    return true;
}
// Reports whatever state the status object holds, so states set on it elsewhere, ERROR or
// FINISHED, show through here.
ChangeState CLibrarianChangePlan::GetChangeState() const
{
    return m_objStatus.GetState();
}
bool CLibrarianChangePlan::UpdateStatus(const std::shared_ptr<CLibrarianLayerLock>&)
{
    return false;
}
bool CLibrarianChangePlan::UpdateStatus(const std::shared_ptr<CLibrarianLayerLockSet>&)
{
    return false;
}
void CLibrarianChangePlan::SetCWClientRetryDelayForTests(Duration)
{
}
