#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallCWProductRef.h"

#include "quillmoor/QuillmoorLog.h"

// Not yet built: no install plan can be made.

std::shared_ptr<CLibrarianChangePlan_InstallCWProductRef>
CLibrarianChangePlan_InstallCWProductRef::Create(CContentLibrarian*, const CKRString&, int, const CCWProductRef&)
{
    return {};
}

CLibrarianChangePlan_InstallCWProductRef::CLibrarianChangePlan_InstallCWProductRef(CContentLibrarian* pLibrarian,
                                                                                   const CKRString& rStrCWHost,
                                                                                   int nCWPort,
                                                                                   const CCWProductRef& rProductRef)
    : CLibrarianChangePlan(pLibrarian, rStrCWHost, nCWPort, CKRString()), m_objProductRef(rProductRef)
{
}

bool CLibrarianChangePlan_InstallCWProductRef::Execute()
{
    return false;
}
int CLibrarianChangePlan_InstallCWProductRef::GetProductLoadFlags()
{
    return CLibrarianChangePlan::GetProductLoadFlags();
}
void CLibrarianChangePlan_InstallCWProductRef::Reset()
{
}
