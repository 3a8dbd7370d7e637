/*
 * A petition to play a product reference: it keeps a copy of the connect data, builds a play plan
 * from that data's host and port and its own product reference, and passes the data's proxy
 * credentials on to a plan it is joined to.
 */
#include "quillmoor/librarian/CChangePetitionKinds.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan_PlayCWProductRef.h"

CChangePetition_PlayCWProductRef::CChangePetition_PlayCWProductRef(const CCWProductRef& rProductRef,
                                                                   const CCWConnectData& rCWConnectData)
    : CChangePetition(rProductRef), m_objConnectData(rCWConnectData)
{
}

std::shared_ptr<CLibrarianChangePlan> CChangePetition_PlayCWProductRef::CreateChangePlan(CContentLibrarian* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return {};
    // The plan only gets the host and port here; the proxy credentials reach it later, through
    // UpdateChangePlan.
    return Created(CLibrarianChangePlan_PlayCWProductRef::Create(pLibrarian, m_objConnectData.GetCWHost(),
                                                                 m_objConnectData.GetCWPort(), GetProductRef()));
}

bool CChangePetition_PlayCWProductRef::UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan)
{
    if (KR_HANDED_IN_NULL(spChangePlan))
        return false;
    PassProxyCredentials(spChangePlan, m_objConnectData.GetProxyCredentials());
    return true;
}
